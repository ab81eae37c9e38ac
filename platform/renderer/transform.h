#pragma once
// Affine transforms as the renderer hands them out: three rows (the images of
// the x, y and z axes) and a translation.
#include "platform/renderer/vector.h"

namespace ZephraUtils {

struct Matrix {
    Vector rows[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    // Row-vector convention: v' = v.x * rows[0] + v.y * rows[1] + v.z * rows[2].
    constexpr Vector apply(const Vector& v) const { return rows[0] * v.x + rows[1] * v.y + rows[2] * v.z; }
    constexpr double determinant() const {
        return dotD(rows[0], cross(rows[1], rows[2]));
    }
};

struct Transform {
    Matrix m;
    Vector offs;

    constexpr Vector applyPoint(const Vector& p) const { return m.apply(p) + offs; }
};

// Camera transforms keep their translation in double precision.
struct TransformD {
    Matrix m;
    VectorD offs;

    constexpr VectorD applyPoint(const VectorD& p) const {
        return VectorD(m.rows[0]) * p.x + VectorD(m.rows[1]) * p.y + VectorD(m.rows[2]) * p.z + offs;
    }
};

} // namespace ZephraUtils
