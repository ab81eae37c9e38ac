#pragma once
// Conversions from an artist's glossiness in [0, 1] to the parameter of each
// lobe. A lobe parameter of -1 stands for a perfect mirror.
#include <algorithm>
#include <cmath>

namespace ZephraUtils {

// Cosine-power exponent of Phong and Blinn lobes: 1/(1-g)^3.5 - 1, so g = 0
// is a flat lobe (exponent 0) and g = 0.5 gives 2^3.5 - 1.
inline float phongExponent(float glossiness) {
    if (glossiness > 0.9999f) return -1.0f;
    return 1.0f / std::pow(1.0f - glossiness, 3.5f) - 1.0f;
}

// Squared roughness of the Ward and Cook-Torrance lobes.
inline float roughnessSquared(float glossiness) {
    float r = 1.0f - glossiness;
    return r * r;
}

// GTR alpha; roughness is capped at 0.995 so the distribution never
// degenerates into the flat A = 1 limit.
inline float ggxAlpha(float glossiness) {
    float a = std::min(std::max(1.0f - glossiness, 0.0f), 0.995f);
    return a * a;
}

} // namespace ZephraUtils
