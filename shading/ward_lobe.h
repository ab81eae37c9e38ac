#pragma once
// Ward lobe: half vectors with tan^2(theta) exponentially distributed with
// mean alpha. Shared by the Ward and Cook-Torrance models, which draw the
// same half-vector distribution.
#include "shading/microfacet_frame.h"

namespace ZephraUtils {

// The Ward lobe value (2pi-normalised) of reflecting V into L; also serves
// as its light-sampling probability. Zero when max(N.L, N.(-V)) < cutoff.
float wardValue(Vec3 toLight, Vec3 rayDir, const MicrofacetFrame& frame, float alpha, float cutoff);

// The exact density (2pi-normalised) with which wardSample draws L.
float wardSampleDensity(Vec3 toLight, Vec3 rayDir, const MicrofacetFrame& frame, float alpha);

// Draws the half vector for `tau` = -ln(u) and angle 2pi u2, returns L.
Vec3 wardSample(float tau, float u2, Vec3 rayDir, const MicrofacetFrame& frame, float alpha);

} // namespace ZephraUtils
