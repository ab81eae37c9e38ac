#pragma once
// Cook-Torrance lobe: a Beckmann distribution with the V-cavity masking term.
#include "shading/microfacet_frame.h"

namespace ZephraUtils {

// The 2pi-normalised value of reflecting V into L for Beckmann parameter m
// (squared roughness).
float cookTorranceValue(Vec3 toLight, Vec3 rayDir, const MicrofacetFrame& frame, float m);

} // namespace ZephraUtils
