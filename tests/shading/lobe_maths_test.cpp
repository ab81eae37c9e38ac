// Exact values of the lobe mathematics: Fresnel, Oren-Nayar, glossiness
// conversions, refraction with differentials and the GTR distribution.
#include "shading/fresnel.h"
#include "shading/glossiness.h"
#include "shading/gtr_lobe.h"
#include "shading/oren_nayar.h"
#include "shading/refraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ZephraUtils;

namespace {
constexpr double kPi = std::numbers::pi;

Vec3 unit(float x, float y, float z) { return normalizeOrKeep(Vec3(x, y, z)); }
} // namespace

TEST(LobeMaths, FresnelDielectric) {
    Vec3 n(0, 0, 1);
    // Normal incidence on glass: ((n-1)/(n+1))^2 = 0.04, from either side.
    EXPECT_NEAR(fresnelDielectric(Vec3(0, 0, -1), n, 1.5f), 0.04f, 1e-6f);
    EXPECT_NEAR(fresnelDielectric(Vec3(0, 0, 1), n, 1.5f), 0.04f, 1e-6f);
    // 45 degrees: s and p reflectances of glass average to 0.0502.
    EXPECT_NEAR(fresnelDielectric(unit(1, 0, -1), n, 1.5f), 0.05023f, 1e-4f);
    EXPECT_NEAR(fresnelDielectric(unit(1, 0, -1e-4f), n, 1.5f), 1.0f, 1e-3f);
    // Inside glass (relative index 1/1.5) beyond the critical angle of 41.8 deg.
    EXPECT_EQ(fresnelDielectric(unit(1, 0, -0.5f), n, 1.0f / 1.5f), 1.0f);
    EXPECT_NEAR(fresnelDielectric(Vec3(0, 0, -1), n, 1.0f), 0.0f, 1e-7f);
}

TEST(LobeMaths, OrenNayarCoefficients) {
    EXPECT_NEAR(orenNayarA(0.5f), 1.0 - 0.5 * 0.25 / 0.58, 1e-6);
    EXPECT_NEAR(orenNayarA(0.5f), 0.78448f, 1e-5f);
    EXPECT_NEAR(orenNayarB(0.5f), 0.33088f, 1e-5f);
    EXPECT_EQ(orenNayarA(0.0f), 1.0f);
    EXPECT_EQ(orenNayarB(0.0f), 0.0f);
}

TEST(LobeMaths, OrenNayarFactorDependsOnAzimuth) {
    Vec3 n(0, 0, 1);
    float a = orenNayarA(0.5f), b = orenNayarB(0.5f);
    Vec3 ray = unit(-1, 0, -1); // viewer at 45 degrees on +x
    // Light opposite the viewer in azimuth: cos(phi) < 0, only A remains.
    EXPECT_NEAR(orenNayarFactor(n, unit(-1, 0, 1), ray, a, b), a, 1e-6f);
    // Light on the viewer's side at 60 degrees: alpha = 60, beta = 45 degrees.
    Vec3 l(std::sin(float(kPi / 3)), 0, std::cos(float(kPi / 3)));
    float expected = a + b * std::sin(float(kPi / 3)) * std::tan(float(kPi / 4));
    EXPECT_NEAR(orenNayarFactor(n, l, ray, a, b), expected, 1e-5f);
    // Light along the normal: the tangent projection vanishes, cos(phi) = 1.
    EXPECT_NEAR(orenNayarFactor(n, n, ray, a, b), a, 1e-6f);
}

TEST(LobeMaths, GlossinessConversions) {
    EXPECT_NEAR(phongExponent(0.5f), 10.3137f, 1e-3f);
    EXPECT_EQ(phongExponent(0.0f), 0.0f);
    EXPECT_EQ(phongExponent(0.99995f), -1.0f);
    EXPECT_NEAR(roughnessSquared(0.7f), 0.09f, 1e-6f);
    // Below glossiness 0.005 GGX roughness stops at 0.995.
    EXPECT_NEAR(ggxAlpha(0.001f), 0.990025f, 1e-6f);
    EXPECT_NEAR(ggxAlpha(-3.0f), 0.990025f, 1e-6f);
    EXPECT_NEAR(ggxAlpha(0.5f), 0.25f, 1e-6f);
    EXPECT_EQ(ggxAlpha(1.0f), 0.0f);
}

TEST(LobeMaths, RefractionEnteringAndLeaving) {
    Vec3 n(0, 0, 1);
    Vec3 d = unit(1, 0, -1);
    Refraction in = refractWithDifferentials(d, {}, {}, n, 1.5f);
    ASSERT_FALSE(in.totalInternalReflection);
    // Snell: sin(theta_t) = sin(45 deg) / 1.5, heading down.
    EXPECT_NEAR(in.direction.x, std::sin(kPi / 4) / 1.5, 1e-6);
    EXPECT_NEAR(length(in.direction), 1.0f, 1e-6f);
    EXPECT_LT(in.direction.z, 0.0f);
    // Leaving along the same path reverses it.
    Refraction out = refractWithDifferentials(-in.direction, {}, {}, n, 1.5f);
    ASSERT_FALSE(out.totalInternalReflection);
    EXPECT_NEAR(out.direction.x, -d.x, 1e-5f);
    EXPECT_NEAR(out.direction.z, -d.z, 1e-5f);
}

TEST(LobeMaths, TotalInternalReflectionAtTheCriticalAngle) {
    Vec3 n(0, 0, 1);
    float critical = std::asin(1.0f / 1.5f);
    for (float offset : {-0.01f, 0.01f}) {
        float theta = critical + offset;
        Vec3 d(std::sin(theta), 0, std::cos(theta)); // leaving: along the normal
        Refraction r = refractWithDifferentials(d, Vec3(0, 1, 0), Vec3(0, 0, 0), n, 1.5f);
        EXPECT_EQ(r.totalInternalReflection, offset > 0) << theta;
        if (r.totalInternalReflection) {
            EXPECT_NEAR(r.direction.z, -d.z, 1e-6f);
            EXPECT_NEAR(r.direction.x, d.x, 1e-6f);
            EXPECT_NEAR(length(r.dDdx), 1.0f, 1e-6f); // reflected and normalised
            EXPECT_EQ(length(r.dDdy), 0.0f);          // zero stays zero
        }
    }
}

TEST(LobeMaths, RefractionDifferentialsMatchFiniteDifferences) {
    Vec3 n = unit(0.1f, 0.2f, 1.0f);
    Vec3 d = unit(0.4f, -0.3f, -1.0f);
    Vec3 dd = Vec3(0.3f, 0.1f, 0.2f);
    for (float ior : {1.5f, 1.0f / 1.33f}) {
        Refraction r = refractWithDifferentials(d, dd, dd, n, ior);
        const float h = 1e-3f;
        Vec3 plus = refractWithDifferentials(d + dd * h, {}, {}, n, ior).direction;
        Vec3 minus = refractWithDifferentials(d - dd * h, {}, {}, n, ior).direction;
        Vec3 numeric = (plus - minus) / (2 * h);
        EXPECT_NEAR(r.dDdx.x, numeric.x, 2e-3f) << ior;
        EXPECT_NEAR(r.dDdx.y, numeric.y, 2e-3f) << ior;
        EXPECT_NEAR(r.dDdx.z, numeric.z, 2e-3f) << ior;
    }
}

namespace {
// Integral of D(c) c over the hemisphere of half vectors (must be 1).
double projectedDistributionIntegral(float A, float gamma) {
    const int n = 20000;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        double c = (i + 0.5) / n;
        sum += gtrDistribution(float(c), A, gamma) * c;
    }
    return sum * 2 * kPi / n;
}
} // namespace

TEST(LobeMaths, GtrDistributionIsNormalised) {
    for (float gamma : {1.0f, 1.5f, 2.0f, 2.5f, 3.0f}) {
        for (float A : {0.04f, 0.25f, 0.6f}) {
            // c below 0.001 is cut off; its share is negligible for these A.
            EXPECT_NEAR(projectedDistributionIntegral(A, gamma), 1.0, 2e-3) << gamma << " " << A;
        }
    }
}

TEST(LobeMaths, GtrSampleInvertsTheDistribution) {
    // The sampled cos^2 must be the inverse of the CDF of D c over the
    // hemisphere, checked at its median against the numerical CDF.
    for (float gamma : {1.0f, 2.0f, 2.7f}) {
        float A = 0.1f;
        double c2 = gtrSampleCos2Theta(0.5f, A, gamma);
        double cMedian = std::sqrt(c2);
        const int n = 20000;
        double above = 0;
        for (int i = 0; i < n; ++i) {
            double c = cMedian + (1 - cMedian) * (i + 0.5) / n;
            above += gtrDistribution(float(c), A, gamma) * c * (1 - cMedian) / n;
        }
        EXPECT_NEAR(above * 2 * kPi, 0.5, 2e-3) << gamma;
    }
}

TEST(LobeMaths, GtrMaskingClosedFormsAndSpline) {
    const float A = 0.2f;
    for (float c : {0.1f, 0.4f, 0.8f}) {
        double t = c / std::sqrt(1.0 - c * c);
        EXPECT_NEAR(gtrG1(c, A, 2.0f), 2 / (1 + std::sqrt(1 + A / (t * t))), 1e-6);
        // The spline passes through the closed forms and is continuous in between.
        for (float knot : {1.0f, 2.0f, 3.0f}) {
            EXPECT_NEAR(gtrG1(c, A, knot - 0.0101f), gtrG1(c, A, knot), 2e-3f) << c << " " << knot;
            EXPECT_NEAR(gtrG1(c, A, knot + 0.0101f), gtrG1(c, A, knot), 2e-3f) << c << " " << knot;
        }
        EXPECT_NEAR(gtrG1(c, A, 3.9899f), gtrG1(c, A, 4.0f), 2e-3f);
        // Longer tails mask less at the same roughness parameter: G1 grows with gamma.
        float previous = 0.0f;
        for (float gamma = 1.0f; gamma <= 4.0f; gamma += 0.25f) {
            float g = gtrG1(c, A, gamma);
            EXPECT_GE(g, previous - 1e-4f) << c << " " << gamma;
            EXPECT_LE(g, 1.0f);
            previous = g;
        }
    }
    EXPECT_EQ(gtrG1(0.0005f, A, 2.0f), 0.0f);
    EXPECT_EQ(gtrG1(0.9999995f, A, 2.0f), 1.0f);
}
