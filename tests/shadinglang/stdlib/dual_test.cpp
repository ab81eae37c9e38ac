/*
 * Checks the dual-number forms in the standard library, which carry a value with its dx and dy,
 * against plain float arithmetic. For each function, the derivatives are compared with central
 * differences and the values must equal the plain functions exactly. The safe forms must give
 * finite results at singular points, the Dual3 forms work per component, and the derivative-based
 * helpers (area, calculatenormal, filterwidth, aastep) are tested on small worked inputs.
 */
#include "shadinglang/stdlib/geometry.h"
#include "shadinglang/stdlib/math.h"

#include <gtest/gtest.h>

#include <functional>

namespace zosl::stdlib {
namespace {

// Every differentiable function's dual form against central differences,
// at points away from kinks and clamps.
TEST(StdlibDual, UnaryDerivativesMatchFiniteDifferences)
{
    // Each case pairs a function's dual form with its plain form and names a point away from
    // kinks, clamps and poles. The plain form supplies both the expected value and the finite
    // difference.
    struct Case {
        const char* name;
        std::function<Dualf(const Dualf&)> dual;
        std::function<float(float)> plain;
        float x;
    };
    const Case cases[] = {
        {"sin", [](const Dualf& a) { return sin(a); }, [](float a) { return sin(a); }, 0.7f},
        {"cos", [](const Dualf& a) { return cos(a); }, [](float a) { return cos(a); }, 0.7f},
        {"tan", [](const Dualf& a) { return tan(a); }, [](float a) { return tan(a); }, 0.7f},
        {"asin", [](const Dualf& a) { return asin(a); }, [](float a) { return asin(a); }, 0.3f},
        {"acos", [](const Dualf& a) { return acos(a); }, [](float a) { return acos(a); }, 0.3f},
        {"atan", [](const Dualf& a) { return atan(a); }, [](float a) { return atan(a); }, 2.0f},
        {"sinh", [](const Dualf& a) { return sinh(a); }, [](float a) { return sinh(a); }, 0.5f},
        {"cosh", [](const Dualf& a) { return cosh(a); }, [](float a) { return cosh(a); }, 0.5f},
        {"tanh", [](const Dualf& a) { return tanh(a); }, [](float a) { return tanh(a); }, 0.5f},
        {"exp", [](const Dualf& a) { return exp(a); }, [](float a) { return exp(a); }, 1.3f},
        {"exp2", [](const Dualf& a) { return exp2(a); }, [](float a) { return exp2(a); }, 1.3f},
        {"expm1", [](const Dualf& a) { return expm1(a); }, [](float a) { return expm1(a); }, 0.2f},
        {"log", [](const Dualf& a) { return log(a); }, [](float a) { return log(a); }, 2.5f},
        {"log2", [](const Dualf& a) { return log2(a); }, [](float a) { return log2(a); }, 2.5f},
        {"log10", [](const Dualf& a) { return log10(a); }, [](float a) { return log10(a); }, 2.5f},
        {"sqrt", [](const Dualf& a) { return sqrt(a); }, [](float a) { return sqrt(a); }, 2.5f},
        {"inversesqrt", [](const Dualf& a) { return inversesqrt(a); }, [](float a) { return inversesqrt(a); }, 2.5f},
        {"cbrt", [](const Dualf& a) { return cbrt(a); }, [](float a) { return cbrt(a); }, -2.5f},
        {"abs", [](const Dualf& a) { return abs(a); }, [](float a) { return abs(a); }, -2.5f},
        {"erf", [](const Dualf& a) { return erf(a); }, [](float a) { return erf(a); }, 0.4f},
        {"erfc", [](const Dualf& a) { return erfc(a); }, [](float a) { return erfc(a); }, 0.4f},
        {"radians", [](const Dualf& a) { return radians(a); }, [](float a) { return radians(a); }, 30.0f},
        {"pow x^2.5", [](const Dualf& a) { return pow(a, Dualf(2.5f)); }, [](float a) { return pow(a, 2.5f); }, 1.7f},
        {"pow 2^x", [](const Dualf& a) { return pow(Dualf(2.0f), a); }, [](float a) { return pow(2.0f, a); }, 1.7f},
        {"atan2", [](const Dualf& a) { return atan2(a, Dualf(-0.5f)); }, [](float a) { return atan2(a, -0.5f); }, 0.3f},
        {"fmod", [](const Dualf& a) { return fmod(a, Dualf(0.75f)); }, [](float a) { return fmod(a, 0.75f); }, -1.1f},
        {"mod", [](const Dualf& a) { return mod(a, Dualf(0.75f)); }, [](float a) { return mod(a, 0.75f); }, -1.1f},
        {"div", [](const Dualf& a) { return Dualf(3.0f) / a; }, [](float a) { return safeDiv(3.0f, a); }, 1.5f},
        {"smoothstep", [](const Dualf& a) { return smoothstep(Dualf(0.0f), Dualf(2.0f), a); },
         [](float a) { return smoothstep(0.0f, 2.0f, a); }, 0.6f},
        {"linearstep", [](const Dualf& a) { return linearstep(Dualf(0.0f), Dualf(2.0f), a); },
         [](float a) { return linearstep(0.0f, 2.0f, a); }, 0.6f},
        {"smooth_linearstep ramp", [](const Dualf& a) { return smooth_linearstep(Dualf(0.0f), Dualf(2.0f), a, Dualf(0.2f)); },
         [](float a) { return smooth_linearstep(0.0f, 2.0f, a, 0.2f); }, 0.05f},
        {"mix", [](const Dualf& a) { return mix(Dualf(1.0f), Dualf(4.0f), a); },
         [](float a) { return mix(1.0f, 4.0f, a); }, 0.3f},
        {"hypot", [](const Dualf& a) { return hypot(a, Dualf(2.0f), Dualf(1.0f)); },
         [](float a) { return hypot(a, 2.0f, 1.0f); }, 0.3f},
    };
    for (const Case& c : cases) {
        // Seeding dx = 1 and dy = -2 means a correct chain rule gives dx = f'(x) and dy = -2
        // f'(x), so both derivative slots are checked with one call.
        Dualf r = c.dual(Dualf(c.x, 1.0f, -2.0f));
        const float h = 1e-3f;
        // This is a central difference with h = 1e-3. Its truncation error is well inside the 2e-3
        // relative tolerance used below.
        float fd = (c.plain(c.x + h) - c.plain(c.x - h)) / (2.0f * h);
        // Tolerances scale with 1 + |value|, so large results such as exp(1.3) or radians(30) are
        // judged relatively and small ones absolutely.
        EXPECT_NEAR(r.val, c.plain(c.x), 1e-5f * (1.0f + std::fabs(r.val))) << c.name;
        EXPECT_NEAR(r.dx, fd, 2e-3f * (1.0f + std::fabs(fd))) << c.name;
        // dy is seeded at -2 times dx, so its tolerance is twice that of dx.
        EXPECT_NEAR(r.dy, -2.0f * fd, 4e-3f * (1.0f + std::fabs(fd))) << c.name;
    }
}

// A varying value (one with derivatives) is computed exactly as the same
// constant is: shaders must not change their digits when an input varies.
TEST(StdlibDual, VaryingValuesEqualConstantOnes)
{
    // x grows geometrically from 0.05 by a factor of 1.37 while staying below 9, and y steps by
    // 0.43 from -3.1 up to 4. Together they cover negative exponents and angles in every quadrant.
    // EXPECT_EQ demands identical bits, not closeness.
    for (float x = 0.05f; x < 9.0f; x *= 1.37f)
        for (float y = -3.1f; y < 4.0f; y += 0.43f) {
            const Dualf vx(x, 1.0f, 0.5f), vy(y, 0.25f, -1.0f);
            EXPECT_EQ(pow(vx, vy).val, pow(x, y)) << x << "^" << y;
            EXPECT_EQ(pow(vx, Dualf(y)).val, pow(x, y)) << x << "^" << y;
            EXPECT_EQ(pow(Dualf(x), vy).val, pow(x, y)) << x << "^" << y;
            EXPECT_EQ(atan2(vy, vx).val, atan2(y, x));
            EXPECT_EQ(exp(vy).val, exp(y));
            EXPECT_EQ(log(vx).val, log(x));
        }
}

TEST(StdlibDual, SafeFormsHaveFiniteDerivatives)
{
    // The zero and -4 inputs sit on the poles and domain edges of sqrt, log, inversesqrt,
    // division, fmod and pow. Unit derivatives make sure any infinite slope would show up.
    const Dualf zero(0.0f, 1.0f, 1.0f), neg(-4.0f, 1.0f, 1.0f);
    for (const Dualf& r : {sqrt(neg), sqrt(zero), inversesqrt(zero), log(zero), asin(Dualf(1.0f, 1.0f, 0.0f)),
                           Dualf(1.0f) / zero, fmod(neg, Dualf(0.0f)), pow(zero, Dualf(0.5f))}) {
        EXPECT_TRUE(std::isfinite(r.val));
        EXPECT_TRUE(std::isfinite(r.dx));
        EXPECT_TRUE(std::isfinite(r.dy));
    }
    // The safe forms return 0 for sqrt of a negative number and for division by zero, not NaN or
    // infinity.
    EXPECT_EQ(sqrt(neg).val, 0.0f);
    EXPECT_EQ((Dualf(1.0f) / zero).val, 0.0f);
}

TEST(StdlibDual, TripleFormsWorkPerComponent)
{
    Dual3 v(Vec3(0.25f, 4.0f, -1.0f), Vec3(1, 1, 1), Vec3(0, 2, 0));
    Dual3 s = sqrt(v);
    EXPECT_FLOAT_EQ(s.val.x, 0.5f);
    // The x component of sqrt has derivative 0.5 / sqrt(x) * dx = 0.5 / 0.5 * 1 = 1.
    EXPECT_FLOAT_EQ(s.dx.x, 1.0f);   // 0.5 / sqrt(0.25)
    EXPECT_FLOAT_EQ(s.dy.y, 0.5f);   // 2 * 0.5 / sqrt(4)
    // sqrt of -1 in the z component follows the safe rule and gives 0.
    EXPECT_EQ(s.val.z, 0.0f);
    // Clamping to [0,1] keeps 0.25 and its derivative of 1. It maps 4 to 1 and -1 to 0, and both
    // get a zero derivative because the clamp is flat there.
    Dual3 c = clamp(v, Dual3(Vec3(0.0f)), Dual3(Vec3(1.0f)));
    EXPECT_EQ(c.val, Vec3(0.25f, 1.0f, 0.0f));
    EXPECT_EQ(c.dx, Vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(mix(Vec3(0.0f), Vec3(2.0f), 0.25f), Vec3(0.5f));
    // select takes the second argument wherever the mask component is nonzero, so only y comes
    // from (4,5,6).
    EXPECT_EQ(select(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(0, 1, 0)), Vec3(1, 5, 3));
    // step gives 1 where x >= edge, so x exactly at the edge (0.5) gives 1.
    EXPECT_EQ(step(Vec3(0.5f), Vec3(0.2f, 0.5f, 0.9f)), Vec3(0.0f, 1.0f, 1.0f));

    // Geometry with derivatives: d|v| and normalize against finite differences.
    Dual3 p(Vec3(1.0f, 2.0f, 2.0f), Vec3(0.3f, -0.1f, 0.2f), Vec3(0.0f));
    Dualf len = length(p);
    const float h = 1e-3f;
    // p has length 3. The finite difference along p.dx checks d|p|.
    float fd = (length(p.val + p.dx * h) - length(p.val - p.dx * h)) / (2 * h);
    EXPECT_NEAR(len.dx, fd, 1e-3f);
    Vec3 nfd = (normalize(p.val + p.dx * h) - normalize(p.val - p.dx * h)) / (2 * h);
    Dual3 n = normalize(p);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(n.dx[i], nfd[i], 1e-3f);
    Dual3 q(Vec3(0.5f, -1.0f, 0.25f), Vec3(0.0f, 0.5f, 1.0f), Vec3(0.0f));
    Dual3 cr = cross(p, q);
    // Both factors vary, so this checks the product rule dx(p × q) = p.dx × q + p × q.dx.
    Vec3 cfd = (cross(p.val + p.dx * h, q.val + q.dx * h) - cross(p.val - p.dx * h, q.val - q.dx * h)) / (2 * h);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(cr.dx[i], cfd[i], 1e-3f);
}

TEST(StdlibDual, AreaAndFilterwidth)
{
    Dual3 P(Vec3(0.0f), Vec3(0.5f, 0.0f, 0.0f), Vec3(0.0f, 0.25f, 0.0f));
    // P.dx = (0.5,0,0) and P.dy = (0,0.25,0), so area = |dx × dy| = 0.5 * 0.25 = 0.125.
    EXPECT_FLOAT_EQ(area(P), 0.125f);
    // calculatenormal returns dx × dy = (0,0,0.125), and the true flag negates it.
    EXPECT_EQ(calculatenormal(P, false), Vec3(0.0f, 0.0f, 0.125f));
    EXPECT_EQ(calculatenormal(P, true), Vec3(0.0f, 0.0f, -0.125f));
    // For a scalar, filterwidth combines dx = 3 and dy = 4 into 5, the length of (3,4).
    EXPECT_FLOAT_EQ(filterwidth(Dualf(1.0f, 3.0f, 4.0f)), 5.0f);
    // For a triple, filterwidth is per component: x and y each have one nonzero derivative and z
    // has none.
    EXPECT_EQ(filterwidth(P), Vec3(0.5f, 0.25f, 0.0f));
    EXPECT_EQ(aastep(0.5f, 0.0f, 0.0f, 0.0f), 0.0f);
    // With a nonzero width the antialiased step evaluated exactly at its edge is halfway, 0.5.
    EXPECT_FLOAT_EQ(aastep(Dualf(0.5f), Dualf(0.5f, 0.1f, 0.0f)), 0.5f);
}

}  // namespace
}  // namespace zosl::stdlib
