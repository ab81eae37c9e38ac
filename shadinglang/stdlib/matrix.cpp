/*
 * Matrix helpers over Imath's 4x4 float matrix, indexed m[row][col] with points as row vectors, so
 * row 3 holds the translation. Inversion is done here in double precision. Division and the normal
 * transforms build on inverse(), which turns a singular matrix into the zero matrix. Point
 * transforms apply the projective divide, and the Dual3 overloads carry screen derivatives through
 * the same maps.
 */
#include "shadinglang/stdlib/matrix.h"

#include <cmath>

namespace zosl::stdlib {

Matrix44 matrixFromValues(const float* m)
{
    // m must point to at least 16 floats, taken row by row, so m[12..14] become the translation.
    return Matrix44(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13],
                    m[14], m[15]);
}

Matrix44 matrixFromScalar(float f)
{
    return Matrix44(f, 0, 0, 0, 0, f, 0, 0, 0, 0, f, 0, 0, 0, 0, f);
}

float determinant(const Matrix44& m) { return m.determinant(); }

Matrix44 transpose(const Matrix44& m) { return m.transposed(); }

// Gauss-Jordan elimination with partial pivoting, in double precision so that
// nearly singular but valid transforms still invert accurately.
bool invert(const Matrix44& m, Matrix44& out)
{
    // Augmented [M | I]: the row operations that reduce the left half to the identity turn the
    // right half into the inverse. For example, diag(2,2,2,2) has each pivot row scaled by 0.5.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r][c];
            a[r][c + 4] = (r == c) ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        // A zero or non-finite pivot means no remaining row can clear this column, so out is set
        // to all zeros.
        if (a[pivot][c] == 0.0 || !std::isfinite(a[pivot][c])) {
            out = Matrix44(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            return false;
        }
        if (pivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[pivot][k]);
        double inv = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] *= inv;
        // Gauss-Jordan step: column c is cleared above the pivot as well as below, so no back
        // substitution follows.
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0)
                continue;
            double f = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = float(a[r][c + 4]);
    return true;
}

Matrix44 inverse(const Matrix44& m)
{
    Matrix44 out;
    // The flag is dropped, so a singular m yields the zero matrix that invert writes.
    invert(m, out);
    return out;
}

Matrix44 multiply(const Matrix44& a, const Matrix44& b) { return a * b; }

Matrix44 divide(const Matrix44& a, const Matrix44& b) { return a * inverse(b); }

Matrix44 divide(const Matrix44& a, float b)
{
    // A zero divisor gives the zero matrix rather than a scale by infinity.
    if (b == 0.0f)
        return matrixFromScalar(0.0f);
    return a * (1.0f / b);
}

Matrix44 divide(float a, const Matrix44& b) { return matrixFromScalar(a) * inverse(b); }

Vec3 transformPoint(const Matrix44& m, const Vec3& p)
{
    float x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    float y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    float z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
    float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    // A w of 1 needs no divide. A w of 0 is returned undivided rather than divided by zero. For
    // example, w = 2 halves x, y and z.
    if (w != 1.0f && w != 0.0f)
        return Vec3(x / w, y / w, z / w);
    return Vec3(x, y, z);
}

Vec3 transformVector(const Matrix44& m, const Vec3& v)
{
    return Vec3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

Dual3 transformPoint(const Matrix44& m, const Dual3& p)
{
    // The projective divide makes the derivative depend on w; for the affine
    // case (w == 1) this reduces to transforming the derivatives as vectors.
    float w = p.val.x * m[0][3] + p.val.y * m[1][3] + p.val.z * m[2][3] + m[3][3];
    Vec3 h(p.val.x * m[0][0] + p.val.y * m[1][0] + p.val.z * m[2][0] + m[3][0],
           p.val.x * m[0][1] + p.val.y * m[1][1] + p.val.z * m[2][1] + m[3][1],
           p.val.x * m[0][2] + p.val.y * m[1][2] + p.val.z * m[2][2] + m[3][2]);
    Vec3 hx = transformVector(m, p.dx), hy = transformVector(m, p.dy);
    // The shortcut needs w to be constant, not merely 1 here. With a nonzero last column w still
    // varies with p, so even w == 1 takes the quotient rule below.
    if (w == 1.0f || w == 0.0f) {
        bool affine = m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f;
        if (affine || w == 0.0f)
            return {h, hx, hy};
    }
    float wx = p.dx.x * m[0][3] + p.dx.y * m[1][3] + p.dx.z * m[2][3];
    float wy = p.dy.x * m[0][3] + p.dy.y * m[1][3] + p.dy.z * m[2][3];
    // Quotient rule for q = h / w gives dq = (dh - q dw) / w. For example, h = (4,0,0), w = 2, dh
    // = (1,0,0) and dw = 0.5 give q = (2,0,0) and dq = 0.
    float inv = 1.0f / w;
    Vec3 q = h * inv;
    return {q, (hx - q * wx) * inv, (hy - q * wy) * inv};
}

Dual3 transformVector(const Matrix44& m, const Dual3& v)
{
    return {transformVector(m, v.val), transformVector(m, v.dx), transformVector(m, v.dy)};
}

Matrix44 normalMatrix(const Matrix44& m) { return transpose(inverse(m)); }

Vec3 transformNormal(const Matrix44& m, const Vec3& n) { return transformVector(normalMatrix(m), n); }

Dual3 transformNormal(const Matrix44& m, const Dual3& n) { return transformVector(normalMatrix(m), n); }

}  // namespace zosl::stdlib
