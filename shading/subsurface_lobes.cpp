/*
 * Evaluates and samples the Henyey-Greenstein phase function and derives a single-scattering
 * reflectance factor from it. Sampled directions are built in a TangentFrame around the given
 * axis, and singleScatterFactor passes the cosine between the incoming and outgoing propagation
 * directions to henyeyGreenstein.
 */
#include "shading/subsurface_lobes.h"

#include "shading/tangent_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ZephraUtils {

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
} // namespace

float henyeyGreenstein(float cosTheta, float g) {
    float denom = 1.0f + g * g - 2.0f * g * cosTheta;
    return (1.0f - g * g) / (4.0f * kPi * denom * std::sqrt(denom));
}

Vec3 sampleHenyeyGreenstein(float u1, float u2, Vec3 axis, float g) {
    float cosTheta;
    // Near g = 0 the inversion below would divide by 2g, so cosTheta is drawn uniformly instead.
    if (std::fabs(g) < 1e-3f) {
        cosTheta = 1.0f - 2.0f * u1;
    } else {
        // For g = 0.5, u1 = 0 gives s = 1.5 and cosTheta = -1, while u1 = 1 gives s = 0.5 and
        // cosTheta = 1.
        float s = (1.0f - g * g) / (1.0f - g + 2.0f * g * u1);
        cosTheta = (1.0f + g * g - s * s) / (2.0f * g);
    }
    cosTheta = std::clamp(cosTheta, -1.0f, 1.0f);
    float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    float phi = 2.0f * kPi * u2;
    return TangentFrame::around(axis).toWorld(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta);
}

float singleScatterFactor(Vec3 n, Vec3 toLight, Vec3 rayDir, float g) {
    float cosL = dot(n, toLight), cosV = -dot(n, rayDir);
    if (cosL <= 0.0f || cosV <= 0.0f) return 0.0f;
    // Propagation: light travels along -toLight, leaves along -rayDir.
    float cosTheta = dot(-toLight, -rayDir);
    return henyeyGreenstein(cosTheta, g) * cosL / (cosL + cosV);
}

} // namespace ZephraUtils
