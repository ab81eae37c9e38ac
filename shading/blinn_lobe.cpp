/*
 * Evaluates and samples the Blinn half-vector lobe around the frame's normal. Both functions turn
 * a half-vector density into a density of the reflected direction by dividing by -2·dot(half,
 * rayDir).
 */
#include "shading/blinn_lobe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ZephraUtils {

float blinnPdf(Vec3 toLight, Vec3 rayDir, const MicrofacetFrame& frame, float e) {
    Vec3 half = toLight - rayDir;
    float c = normalizeOrKeep(frame.toLocal(half)).z;
    float k = -2.0f * dot(normalizeOrKeep(half), rayDir);
    // A half vector below the normal, or one facing away from the ray, gives zero density.
    if (c < 1e-6f || k < 1e-6f) return 0.0f;
    return std::pow(std::min(1.0f, c), e) * (1.0f + e) * 0.5f / k;
}

Vec3 blinnSample(float u1, float u2, Vec3 rayDir, const MicrofacetFrame& frame, float e, float& pdf) {
    // Inverts the lobe's distribution: with e = 1 and u1 = 0.5, cosTheta = 0.5^(1/2) ≈ 0.707.
    float cosTheta = std::pow(u1, 1.0f / (e + 1.0f));
    float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    float phi = 2.0f * std::numbers::pi_v<float> * u2;
    Vec3 h = normalizeOrKeep(frame.toWorld({sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta}));
    float d = -2.0f * dot(rayDir, h);
    // d <= 0: the facet faces away from the ray and reflects nothing.
    pdf = d <= 0.0f ? 0.0f : std::pow(cosTheta, e) * (e + 1.0f) * 0.5f / d;
    return rayDir + h * d;
}

} // namespace ZephraUtils
