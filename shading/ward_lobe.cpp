/*
 * Evaluates, samples and gives the sampling density of the Ward half-vector lobe in a
 * MicrofacetFrame. wardSample sets tan^2 of the half vector to alpha times tau and reflects the
 * ray about it. wardSampleDensity returns the density of the reflected direction that this draw
 * produces.
 */
#include "shading/ward_lobe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ZephraUtils {

float wardValue(Vec3 toLight, Vec3 rayDir, const MicrofacetFrame& frame, float alpha, float cutoff) {
    float m = std::max(dot(frame.n, toLight), -dot(frame.n, rayDir));
    if (m < cutoff) return 0.0f;
    Vec3 h = frame.toLocal(toLight - rayDir);
    float hz2 = h.z * h.z, h2 = lengthSquared(h);
    // Nearly tangent half vectors, with hz2 below 1e-6 of the squared length, are dropped before
    // dividing by hz2.
    if (1e-6f * h2 > hz2) return 0.0f;
    // (hz2 - h2) / hz2 is minus tan^2 of the local half vector.
    return std::exp((hz2 - h2) / (hz2 * alpha)) / (2.0f * m * alpha);
}

float wardSampleDensity(Vec3 toLight, Vec3 rayDir, const MicrofacetFrame& frame, float alpha) {
    Vec3 half = normalizeOrKeep(toLight - rayDir);
    float hDotL = dot(half, toLight);
    Vec3 local = frame.toLocal(half);
    float len = length(local);
    if (hDotL <= 0.0f || len <= 0.0f || local.z <= 1e-6f * len) return 0.0f;
    float cosTheta = local.z / len;
    float tan2 = (1.0f - cosTheta * cosTheta) / (cosTheta * cosTheta);
    float halfDensity = std::exp(-tan2 / alpha) / (alpha * cosTheta * cosTheta * cosTheta);
    // Half-vector density per 2pi steradians is 2 exp(-tan^2/alpha) /
    // (alpha cos^3); the reflection Jacobian divides by 4 (h . L).
    return halfDensity * 2.0f / (4.0f * hDotL) * frame.stretchJacobian(len);
}

Vec3 wardSample(float tau, float u2, Vec3 rayDir, const MicrofacetFrame& frame, float alpha) {
    // Inverts tan^2 = alpha tau: alpha = 0.25 and tau = 4 give cos^2 = 0.5, a half vector at 45
    // degrees.
    float cos2 = 1.0f / (alpha * std::max(0.0f, tau) + 1.0f);
    float cosTheta = std::sqrt(cos2);
    float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cos2));
    float phi = 2.0f * std::numbers::pi_v<float> * u2;
    Vec3 h = normalizeOrKeep(frame.toWorld({sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta}));
    return reflect(rayDir, h);
}

} // namespace ZephraUtils
