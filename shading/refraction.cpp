/*
 * Refracts a ray and its screen-space derivatives, with the normal flipped to face the ray; below
 * a small k threshold the ray is mirrored instead.
 */
#include "shading/refraction.h"

#include <cmath>

namespace ZephraUtils {

namespace {

Vec3 refractedDerivative(Vec3 dD, Vec3 n, float eta, float c, float rootK) {
    float dc = -dot(dD, n);
    return dD * eta + n * (eta * dc - eta * eta * c * dc / rootK);
}

} // namespace

Refraction refractWithDifferentials(Vec3 d, Vec3 dDdx, Vec3 dDdy, Vec3 n, float ior) {
    float eta = 1.0f / ior;
    if (dotd(d, n) >= 0.0) {
        n = -n;
        eta = ior;
    }
    float c = -dot(d, n);
    float k = 1.0f - (1.0f - c * c) * eta * eta;
    Refraction r;
    // k is the squared cosine of the transmitted angle. Leaving with ior 1.5 at c = 0.5 gives 1 -
    // 0.75 * 2.25 < 0, which is total internal reflection.
    if (k > 1e-6f) {
        float rootK = std::sqrt(k);
        r.direction = d * eta + n * (eta * c - rootK);
        r.dDdx = refractedDerivative(dDdx, n, eta, c, rootK);
        r.dDdy = refractedDerivative(dDdy, n, eta, c, rootK);
        return r;
    }
    r.totalInternalReflection = true;
    r.direction = reflect(d, n);
    r.dDdx = normalizeOrKeep(reflect(dDdx, n));
    r.dDdy = normalizeOrKeep(reflect(dDdy, n));
    return r;
}

} // namespace ZephraUtils
