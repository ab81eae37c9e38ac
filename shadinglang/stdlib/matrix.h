#pragma once
// 4x4 matrices (row-major, row vectors: p' = p * M, as the language defines)
// and the transforms of points, vectors and normals, with derivatives.

#include "shadinglang/stdlib/dual.h"

#include <Imath/ImathMatrix.h>

namespace zosl::stdlib {

using Matrix44 = Imath::M44f;

// From 16 values in row-major order.
Matrix44 matrixFromValues(const float* m16);
// f on the diagonal, 0 elsewhere.
Matrix44 matrixFromScalar(float f);

float determinant(const Matrix44& m);
Matrix44 transpose(const Matrix44& m);
// The inverse; a singular matrix gives the zero matrix and false.
bool invert(const Matrix44& m, Matrix44& out);
Matrix44 inverse(const Matrix44& m);
Matrix44 multiply(const Matrix44& a, const Matrix44& b);
// a * inverse(b), the language's matrix division.
Matrix44 divide(const Matrix44& a, const Matrix44& b);
Matrix44 divide(const Matrix44& a, float b);
Matrix44 divide(float a, const Matrix44& b);

// Transforms (x, y, z, 1) with the perspective divide.
Vec3 transformPoint(const Matrix44& m, const Vec3& p);
Dual3 transformPoint(const Matrix44& m, const Dual3& p);
// Transforms (x, y, z, 0).
Vec3 transformVector(const Matrix44& m, const Vec3& v);
Dual3 transformVector(const Matrix44& m, const Dual3& v);
// The matrix normals transform by as vectors: the inverse transpose of m,
// so they stay perpendicular to surfaces m transforms.
Matrix44 normalMatrix(const Matrix44& m);
// transformVector(normalMatrix(m), n). This inverts m on every call; a
// caller transforming many normals by one matrix can invert once.
Vec3 transformNormal(const Matrix44& m, const Vec3& n);
Dual3 transformNormal(const Matrix44& m, const Dual3& n);

}  // namespace zosl::stdlib
