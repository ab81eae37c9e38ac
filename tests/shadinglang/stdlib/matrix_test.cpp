/*
 * Checks the stdlib 4x4 matrix operations: products, division as multiplication by an inverse,
 * scalar forms, transpose and determinant. Inversion must fail on a singular or NaN input and
 * leave zeros in its output. Points, vectors and normals transform differently, and the projective
 * divide's derivatives are compared with central finite differences. The matrices are row-major
 * with the translation in row 3, so points act as row vectors, e.g. (1,0,0) maps to (1 + kR, kR).
 */
#include "shadinglang/stdlib/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zosl::stdlib {
namespace {

// kR is cos and sin of 45 degrees in float precision.
constexpr float kR = 0.70710678f;

// A rotation of 45 degrees about z followed by a translation of x by 1.
Matrix44 rotated()
{
    // Row 0 (kR, kR) is the image of x, row 1 (-kR, kR) the image of y, and row 3 holds the
    // translation (1, 0, 0).
    const float m[16] = {kR, kR, 0, 0, -kR, kR, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    return matrixFromValues(m);
}

void expectMatrix(const Matrix44& a, const float (&b)[16], float eps = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i / 4][i % 4], b[i], eps) << "element " << i;
}

TEST(StdlibMatrix, ArithmeticAsShadersSeeIt)
{
    Matrix44 M = rotated(), I = matrixFromScalar(1.0f);
    // Squaring rotates by 90 degrees and also carries the translation along: (1,0) rotated by 45
    // degrees plus (1,0) gives (1 + kR, kR) = (1.70711, 0.70711).
    expectMatrix(multiply(M, M), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1.70711f, kR, 0, 1});
    expectMatrix(divide(M, M), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // Dividing the identity, or the scalar 1, by M gives M's inverse: the transposed rotation,
    // with translation -(1,0) rotated back to (-kR, kR).
    expectMatrix(divide(I, M), {kR, -kR, 0, 0, kR, kR, 0, 0, 0, 0, 1, 0, -kR, kR, 0, 1});
    expectMatrix(divide(1.0f, M), {kR, -kR, 0, 0, kR, kR, 0, 0, 0, 0, 1, 0, -kR, kR, 0, 1});
    // A matrix divided by a scalar scales every element, including the bottom-right 1, which
    // becomes 0.5.
    expectMatrix(divide(M, 2.0f), {0.35355f, 0.35355f, 0, 0, -0.35355f, 0.35355f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0.5f});
    expectMatrix(transpose(M), {kR, -kR, 0, 1, kR, kR, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_NEAR(determinant(M), 1.0f, 1e-6f);
    // The scalar form puts 2 on all four diagonal entries, so the determinant is 2^4 = 16.
    EXPECT_NEAR(determinant(matrixFromScalar(2.0f)), 16.0f, 1e-5f);
}

TEST(StdlibMatrix, SingularInverseIsZeroAndReported)
{
    Matrix44 out;
    EXPECT_FALSE(invert(matrixFromScalar(0.0f), out));
    // After a failed inversion the output is all zeros.
    expectMatrix(out, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const float nan = std::nanf("");
    Matrix44 bad = matrixFromScalar(1.0f);
    bad[1][1] = nan;
    // A single NaN element also makes inversion fail.
    EXPECT_FALSE(invert(bad, out));
    // A translation far from the origin still inverts exactly enough.
    Matrix44 t = matrixFromScalar(1.0f);
    t[3][0] = 1e4f;
    ASSERT_TRUE(invert(t, out));
    // The translation must invert to exactly -1e4, within the few ulps EXPECT_FLOAT_EQ allows.
    EXPECT_FLOAT_EQ(out[3][0], -1e4f);
}

TEST(StdlibMatrix, PointsVectorsAndNormalsTransformDifferently)
{
    Matrix44 M = rotated();
    Vec3 p = transformPoint(M, Vec3(1, 0, 0));
    EXPECT_NEAR(p.x, 1.0f + kR, 1e-6f);
    EXPECT_NEAR(p.y, kR, 1e-6f);
    Vec3 v = transformVector(M, Vec3(1, 0, 0));
    EXPECT_NEAR(v.x, kR, 1e-6f);

    // Under a non-uniform scale a normal stays perpendicular to the surface.
    Matrix44 S = matrixFromScalar(1.0f);
    S[0][0] = 4.0f;
    Vec3 tangent = transformVector(S, Vec3(1, -1, 0));
    Vec3 n = transformNormal(S, Vec3(1, 1, 0));
    // Normals use the inverse transpose. Scaling x by 4 turns the tangent (1,-1,0) into (4,-1,0)
    // and the normal into a multiple of (0.25,1,0), so their dot product is 1 - 1 = 0.
    EXPECT_NEAR(tangent.dot(n), 0.0f, 1e-6f);

    // Perspective: w divides the point.
    Matrix44 P = matrixFromScalar(1.0f);
    // With column 3 at (0,0,1,0), w equals the point's z.
    P[2][3] = 1.0f;
    P[3][3] = 0.0f;
    // Here w = 2, so (2,4,2) becomes (1,2,1).
    Vec3 q = transformPoint(P, Vec3(2, 4, 2));
    EXPECT_NEAR(q.x, 1.0f, 1e-6f);
    EXPECT_NEAR(q.y, 2.0f, 1e-6f);
}

TEST(StdlibMatrix, TransformDerivativesMatchFiniteDifferences)
{
    Matrix44 P = rotated();
    P[2][3] = 0.5f;  // projective, so the divide's derivative matters
    Dual3 p(Vec3(0.3f, -0.2f, 1.5f), Vec3(0.1f, 0.2f, -0.3f), Vec3(0.0f, 0.4f, 0.1f));
    Dual3 r = transformPoint(P, p);
    const float h = 1e-3f;
    // Central differences step the value by h along each derivative direction, both forwards and
    // backwards. Their error shrinks with h^2, which is why a 1e-3 tolerance holds.
    Vec3 fdx = (transformPoint(P, p.val + p.dx * h) - transformPoint(P, p.val - p.dx * h)) / (2 * h);
    Vec3 fdy = (transformPoint(P, p.val + p.dy * h) - transformPoint(P, p.val - p.dy * h)) / (2 * h);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.dx[i], fdx[i], 1e-3f);
        EXPECT_NEAR(r.dy[i], fdy[i], 1e-3f);
    }
    Dual3 v = transformVector(P, p);
    // transformVector is linear, so the derivative of the result is the transformed input
    // derivative.
    EXPECT_NEAR(v.dx.x, transformVector(P, p.dx).x, 1e-6f);
}

}  // namespace
}  // namespace zosl::stdlib
