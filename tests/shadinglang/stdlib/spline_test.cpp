#include "shadinglang/stdlib/spline.h"

#include <gtest/gtest.h>

namespace zosl::stdlib {
namespace {

SplineBasis basisOf(const char* name)
{
    SplineBasis b{};
    EXPECT_TRUE(splineBasisFromName(name, b)) << name;
    return b;
}

// Inverse values, and their derivatives for an input whose x-derivative is
// 1/3, for a monotonic knot vector with repeated end knots. The root finder
// stops within 1e-6 of the value and carries derivatives through its last
// secant step, which shaders see to six digits, so the expectations are tight.
TEST(StdlibSpline, InverseOfMonotonicKnots)
{
    const float knots[7] = {0, 0, 0.05f, 0.1f, 0.3f, 1, 1};
    struct Case {
        const char* basis;
        float v, x, dxdv;
    };
    const Case cases[] = {
        {"linear", 1 / 6.0f, 0.583333f, 0.416667f},        {"catmull-rom", 1 / 6.0f, 0.636126f, 0.485242f},
        {"bspline", 1 / 6.0f, 0.569314f, 0.462879f},       {"linear", 0.5f, 0.821429f, 0.119048f},
        {"catmull-rom", 0.5f, 0.826469f, 0.103961f},      {"bspline", 0.5f, 0.808612f, 0.155984f},
        {"linear", 5 / 6.0f, 0.940476f, 0.119048f},        {"catmull-rom", 5 / 6.0f, 0.927532f, 0.111185f},
        {"bspline", 5 / 6.0f, 0.968067f, 0.193972f},
    };
    for (const Case& c : cases) {
        SplineBasis b = basisOf(c.basis);
        Dualf x = splineinverse(b, Dualf(c.v, 1.0f / 3.0f, 0.0f), knots, 7);
        EXPECT_NEAR(x.val, c.x, 1e-6f) << c.basis << " " << c.v;
        EXPECT_NEAR(x.dx, c.dxdv, 1e-6f) << c.basis << " " << c.v;
        EXPECT_EQ(splineinverse(b, c.v, knots, 7), x.val) << c.basis << " " << c.v;
        EXPECT_EQ(x.dy, 0.0f);
        // And the spline takes it back.
        EXPECT_NEAR(spline(b, x.val, knots, 7), c.v, 1e-5f) << c.basis;
    }
    EXPECT_NEAR(spline(basisOf("bspline"), 0.0f, knots, 7), 0.00833333f, 1e-6f);
    EXPECT_NEAR(spline(basisOf("bspline"), 1.0f, knots, 7), 0.883333f, 1e-6f);
}

TEST(StdlibSpline, InverseBelowAndAtTheFirstValueIsZero)
{
    const float knots[8] = {0.6f, 0.6f, 0.6f, 0.6f, 1, 1, 1, 1};
    SplineBasis b = basisOf("bspline");
    EXPECT_EQ(splineinverse(b, 0.59f, knots, 8), 0.0f);
    EXPECT_EQ(splineinverse(b, 0.6f, knots, 8), 0.0f);
    // Flat first segment: the rise starts in the second, where the search goes.
    EXPECT_NEAR(splineinverse(b, 0.61f, knots, 8), 0.306262f, 1e-6f);
    EXPECT_EQ(splineinverse(b, 2.0f, knots, 8), 1.0f);
    // Decreasing knots invert too.
    const float down[4] = {2, 1, 0, -1};
    EXPECT_NEAR(splineinverse(basisOf("linear"), 0.5f, down, 4), 0.5f, 1e-5f);
}

// Interpolating bases pass through their knots at segment ends; bezier and
// hermite through their end points.
TEST(StdlibSpline, PassesThroughKnots)
{
    const float k[7] = {9, 1, 4, 2, 7, 3, -5};
    const char* names[] = {"catmull-rom", "linear"};
    for (const char* name : names) {
        SplineBasis b = basisOf(name);
        for (int seg = 0; seg <= 4; ++seg)
            EXPECT_NEAR(spline(b, float(seg) / 4.0f, k, 7), k[seg + 1], 1e-5f) << name << " " << seg;
    }
    const float bez[7] = {1, 5, -2, 3, 8, 0, 6};
    EXPECT_NEAR(spline(basisOf("bezier"), 0.0f, bez, 7), 1.0f, 1e-6f);
    EXPECT_NEAR(spline(basisOf("bezier"), 0.5f, bez, 7), 3.0f, 1e-6f);
    EXPECT_NEAR(spline(basisOf("bezier"), 1.0f, bez, 7), 6.0f, 1e-6f);
    const float herm[6] = {1, 0, 2, 0, 5, 0};  // p0 t0 p1 t1 p2 t2
    EXPECT_NEAR(spline(basisOf("hermite"), 0.5f, herm, 6), 2.0f, 1e-6f);
    EXPECT_NEAR(spline(basisOf("hermite"), 1.0f, herm, 6), 5.0f, 1e-6f);
}

TEST(StdlibSpline, ConstantHoldsEachSegment)
{
    // Of n knots the constant basis uses k[1] .. k[n-3], one per segment.
    const float k[9] = {0, 10, 20, 30, 40, 50, 60, 70, 80};
    SplineBasis b = basisOf("constant");
    EXPECT_EQ(spline(b, 0.0f, k, 9), 10.0f);
    EXPECT_EQ(spline(b, 0.19f, k, 9), 20.0f);
    EXPECT_EQ(spline(b, 0.99f, k, 9), 60.0f);
    EXPECT_EQ(spline(b, 1.0f, k, 9), 60.0f);
}

TEST(StdlibSpline, ClampsOutOfRangeAndDegenerateInputs)
{
    const float k[4] = {0, 1, 2, 3};
    SplineBasis b = basisOf("linear");
    EXPECT_EQ(spline(b, -3.0f, k, 4), 1.0f);
    EXPECT_EQ(spline(b, 7.0f, k, 4), 2.0f);
    EXPECT_EQ(spline(b, std::nanf(""), k, 4), 1.0f);
    EXPECT_EQ(spline(b, 0.5f, k, 2), 0.0f);  // too few knots: the first one
    EXPECT_EQ(spline(b, 0.5f, k, 0), 0.0f);
    SplineBasis unknown{};
    EXPECT_FALSE(splineBasisFromName("cubic", unknown));
}

TEST(StdlibSpline, TripleDerivativesMatchFiniteDifferences)
{
    const Vec3 k[6] = {Vec3(0, 1, 2), Vec3(1, 0, 3), Vec3(2, 4, 1), Vec3(3, 3, 0), Vec3(5, 1, 1), Vec3(6, 0, 2)};
    for (const char* name : {"catmull-rom", "bspline", "linear"}) {
        SplineBasis b = basisOf(name);
        for (float x : {0.1f, 0.42f, 0.77f}) {
            Dual3 r = spline(b, Dualf(x, 0.5f, -1.0f), k, 6);
            const float h = 1e-3f;
            Vec3 fd = (spline(b, x + h, k, 6) - spline(b, x - h, k, 6)) / (2 * h);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(r.dx[i], 0.5f * fd[i], 2e-2f) << name << " " << x;
                EXPECT_NEAR(r.dy[i], -fd[i], 4e-2f) << name << " " << x;
            }
        }
    }
    // Knots that carry derivatives pass them through with the basis weights.
    const Dualf dk[4] = {Dualf(0), Dualf(1, 1, 0), Dualf(2, 0, 1), Dualf(3)};
    Dualf r = spline(basisOf("linear"), Dualf(0.25f), dk, 4);
    EXPECT_FLOAT_EQ(r.dx, 0.75f);
    EXPECT_FLOAT_EQ(r.dy, 0.25f);
}

}  // namespace
}  // namespace zosl::stdlib
