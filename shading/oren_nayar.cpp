/*
 * Computes the Oren-Nayar coefficients and the model's bracket. The polar angles come from clamped
 * cosines, and the azimuth cosine comes from the tangent-plane projections of view and light,
 * taken as one when either projection is near zero.
 */
#include "shading/oren_nayar.h"

#include <algorithm>
#include <cmath>

namespace ZephraUtils {

float orenNayarA(float sigma) {
    float s = sigma * sigma;
    return 1.0f - 0.5f * s / (s + 0.33f);
}

float orenNayarB(float sigma) {
    float s = sigma * sigma;
    return 0.45f * s / (s + 0.09f);
}

float orenNayarFactor(Vec3 n, Vec3 toLight, Vec3 rayDir, float a, float b) {
    float x = std::clamp(dot(n, toLight), -1.0f, 1.0f);
    Vec3 view = -rayDir;
    float nv = dot(n, view);
    float cosV = std::min(1.0f, std::fabs(nv));
    // Flips a view from below onto the normal's side, to match cosV = |n . view|.
    if (nv < 0.0f) view = rayDir;
    float thetaL = std::acos(x);
    float thetaV = std::acos(cosV);
    Vec3 vt = view - n * cosV;
    Vec3 lt = toLight - n * x;
    double lengths = double(length(vt)) * length(lt);
    double cosPhi = lengths < 1e-6 ? 1.0 : dotd(vt, lt) / lengths;
    float alpha = std::max(thetaV, thetaL);
    float beta = std::min(thetaV, thetaL);
    return b * std::sin(alpha) * std::tan(beta) * float(std::max(0.0, cosPhi)) + a;
}

} // namespace ZephraUtils
