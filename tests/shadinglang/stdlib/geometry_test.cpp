/*
 * Checks that the plain geometry functions and their Dual3 and Dualf forms give the same values
 * for reflect, refract, fresnel, the three-point distance and rotate. Varying and constant shading
 * inputs must therefore shade alike.
 */
#include "shadinglang/stdlib/geometry.h"

#include <gtest/gtest.h>

namespace zosl::stdlib {
namespace {

void expectVec(const Vec3& a, const Vec3& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(StdlibGeometry, PlainAndDualFormsAgree)
{
    Vec3 i = normalize(Vec3(1, -1, 0)), n(0, 1, 0);
    Dual3 di(i, Vec3(1, 0, 0), Vec3(0, 0, 1)), dn(n);
    // Reflecting about n = +y flips only the y component, so (0.707, -0.707, 0) becomes (0.707,
    // 0.707, 0).
    expectVec(reflect(i, n), Vec3(i.x, -i.y, 0));
    expectVec(reflect(di, dn).val, reflect(i, n));
    expectVec(refract(di, dn, Dualf(1.0f / 1.5f)).val, refract(i, n, 1.0f / 1.5f));
    EXPECT_NEAR(distance(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(1, 1, 0)), 1.0f, 1e-6f);
    // The point (3,1,0) lies past the end (2,0,0), so the nearest point is that endpoint and the
    // distance is sqrt(1 + 1), not the 1 a full line would give.
    EXPECT_NEAR(distance(Dual3(Vec3(0)), Dual3(Vec3(2, 0, 0)), Dual3(Vec3(3, 1, 0))).val, std::sqrt(2.0f), 1e-6f);

    float kr, kt;
    Vec3 r, t;
    fresnel(i, n, 1.0f / 1.5f, kr, kt, r, t);
    Dualf dkr, dkt;
    Dual3 dr, dt;
    fresnel(di, dn, Dualf(1.0f / 1.5f), dkr, dkt, dr, dt);
    EXPECT_NEAR(kr + kt * 1.5f * 1.5f, 1.0f, 1e-6f);  // kt carries eta^2
    EXPECT_NEAR(dkr.val, kr, 1e-6f);
    expectVec(dt.val, t);
    expectVec(rotate(Vec3(1, 0, 0), float(M_PI / 2), Vec3(0, 0, 1)), Vec3(0, 1, 0));
    expectVec(rotate(Dual3(Vec3(1, 0, 0)), Dualf(float(M_PI / 2)), Dual3(Vec3(0, 0, 1))).val, Vec3(0, 1, 0));
}

}  // namespace
}  // namespace zosl::stdlib
