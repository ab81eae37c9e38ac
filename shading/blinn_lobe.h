#pragma once
// Blinn half-vector lobe: half vectors distributed as cos^e around the normal.
#include "shading/microfacet_frame.h"

namespace ZephraUtils {

// Probability (2pi-normalised) of reflecting the ray V into L.
float blinnPdf(Vec3 toLight, Vec3 rayDir, const MicrofacetFrame& frame, float exponent);

// Draws L for the sample numbers (u1, u2); writes its probability, 0 when the
// drawn facet faces away from the ray.
Vec3 blinnSample(float u1, float u2, Vec3 rayDir, const MicrofacetFrame& frame, float exponent,
                 float& pdf);

} // namespace ZephraUtils
