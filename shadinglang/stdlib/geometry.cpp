#include "shadinglang/stdlib/geometry.h"

namespace zosl::stdlib {

namespace {

// Rodrigues' rotation of q about the unit axis through p0 along (p1 - p0).
template <class V, class S>
V rotateAbout(const V& q, const S& angle, const V& p0, const V& p1)
{
    V axis = normalize(p1 - p0);
    S s = sin(angle), c = cos(angle);
    V v = q - p0;
    V r = v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1.0f - c));
    return r + p0;
}

}  // namespace

Vec3 rotate(const Vec3& q, float angle, const Vec3& p0, const Vec3& p1) { return rotateAbout(q, angle, p0, p1); }

Dual3 rotate(const Dual3& q, const Dualf& angle, const Dual3& p0, const Dual3& p1)
{
    return rotateAbout(q, angle, p0, p1);
}

}  // namespace zosl::stdlib
