#pragma once
#include "shading/vec3.h"

namespace ZephraUtils {

// A tangent perpendicular to the unit axis w, taken from whichever of the two
// coordinate planes gives the longer projection so it never degenerates.
inline Vec3 tangentFromAxis(Vec3 w) {
    float xz = w.x * w.x + w.z * w.z;
    float xy = w.x * w.x + w.y * w.y;
    if (xz > xy) return Vec3(-w.z, 0.0f, w.x) / std::sqrt(xz);
    return Vec3(w.y, -w.x, 0.0f) / std::sqrt(xy);
}

// Orthonormal frame (u, v, w) around the unit axis w, with v = w x u.
struct TangentFrame {
    Vec3 u, v, w;
    static TangentFrame around(Vec3 axis) {
        Vec3 u = tangentFromAxis(axis);
        return {u, cross(axis, u), axis};
    }
    Vec3 toWorld(float x, float y, float z) const { return u * x + v * y + w * z; }
};

} // namespace ZephraUtils
