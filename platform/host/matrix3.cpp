/*
 * Multiplication, equality, in-place scale and rotation, and inversion for the row-vector affine
 * Matrix3.
 */
#include "platform/host/matrix3.h"

#include <cmath>

// Each basis row of this matrix goes through b's linear part and the translation row through b's
// full transform, so p * (A * B) equals (p * A) * B.
Matrix3 Matrix3::operator*(const Matrix3& b) const {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        r.m_[i] = b.VectorTransform(m_[i]);
    r.m_[3] = b.PointTransform(m_[3]);
    return r;
}

bool Matrix3::operator==(const Matrix3& o) const {
    for (int i = 0; i < 4; ++i)
        if (!(m_[i] == o.m_[i])) return false;
    return true;
}

void Matrix3::Scale(const Point3& s) {
    // Scales columns, so the translation row scales too: translation (2, 0, 0) scaled by (3, 1, 1)
    // becomes (6, 0, 0), as an appended scale requires.
    for (auto& row : m_) row = {row.x * s.x, row.y * s.y, row.z * s.z};
}

void Matrix3::RotateZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    // Every row is rotated, translation included, so the rotation applies after the existing
    // transform.
    for (auto& row : m_) row = {row.x * c - row.y * s, row.x * s + row.y * c, row.z};
}

Matrix3 Inverse(const Matrix3& m) {
    const Point3 &a = m[0], &b = m[1], &c = m[2];
    // The determinant is the triple product of the three basis rows; the translation row does not
    // affect invertibility.
    const double det = double(DotProd(a, CrossProd(b, c)));
    Matrix3 r;
    if (det == 0.0) {
        r.Zero();
        return r;
    }
    const double inv = 1.0 / det;
    // Rows of the inverse of a row-vector matrix are the columns of the adjugate.
    const Point3 x = CrossProd(b, c), y = CrossProd(c, a), z = CrossProd(a, b);
    r[0] = Point3(x.x * inv, y.x * inv, z.x * inv);
    r[1] = Point3(x.y * inv, y.y * inv, z.y * inv);
    r[2] = Point3(x.z * inv, y.z * inv, z.z * inv);
    // The inverse translation is the negated old translation passed through the inverse linear
    // part: a pure translation by (1, 2, 3) inverts to one by (-1, -2, -3).
    r[3] = -r.VectorTransform(m[3]);
    return r;
}
