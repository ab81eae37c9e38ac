#pragma once
// Vector helpers of the lobe mathematics on top of the renderer's Vector.
// Dot products that decide which side of a surface a direction lies on are
// taken in double precision (dotd), because grazing rays sit within float
// rounding of zero.
#include "platform/renderer/vector.h"

#include <cmath>

namespace ZephraUtils {

using Vec3 = Vector;

constexpr double dotd(const Vector& a, const Vector& b) { return dotD(a, b); }
inline float length(const Vector& a) { return a.length(); }
constexpr float lengthSquared(const Vector& a) { return a.lengthSqr(); }
constexpr float maxAbsComponent(const Vector& a) { return a.maxAbsComponent(); }

// Normalises unless the vector is of zero length, judged against its largest
// component so that tiny but valid vectors still normalise.
inline Vector normalizeOrKeep(const Vector& a) {
    float len = a.length();
    if (len == 0.0f || 1e18f * len <= a.maxAbsComponent()) return a;
    return a / len;
}

} // namespace ZephraUtils
