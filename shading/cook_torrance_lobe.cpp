/*
 * Evaluates the Beckmann microfacet value with the V-cavity masking term, returning zero when m,
 * the half-vector cosine or the view cosine is near zero.
 */
#include "shading/cook_torrance_lobe.h"

#include <algorithm>
#include <cmath>

namespace ZephraUtils {

float cookTorranceValue(Vec3 toLight, Vec3 rayDir, const MicrofacetFrame& frame, float m) {
    if (std::fabs(m) < 1e-6f) return 0.0f;
    Vec3 half = toLight - rayDir;
    float c = normalizeOrKeep(frame.toLocal(half)).z;
    double nv = -dotd(frame.n, rayDir);
    double nl = dotd(frame.n, toLight);
    float k = -dot(rayDir, normalizeOrKeep(half));
    double g = 0.0;
    if (k >= 1e-6f) g = std::min(std::min(c * nv / k, 0.5), c * nl / k);
    if (g < 0.0 || c < 1e-6f || nv < 1e-6) return 0.0f;
    float c2 = c * c;
    float d = std::exp(-(1.0f / c2 - 1.0f) / m) / (c2 * c2 * m);
    float rootM = std::sqrt(m);
    // With m = 0.25, rootM is 0.5 and the leading factor is 1 - 0.5 + 0.167 ≈ 0.667.
    return float((1.0f - rootM + rootM * 0.33333334f) * d * g / nv);
}

} // namespace ZephraUtils
