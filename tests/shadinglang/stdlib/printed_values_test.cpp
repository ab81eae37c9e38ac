// Maths results exactly as shaders print them with %g: the text must match
// what the conformance cases expect, digit for digit.

#include "shadinglang/stdlib/geometry.h"
#include "shadinglang/stdlib/math.h"
#include "shadinglang/stdlib/strings.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace zosl::stdlib {
namespace {

// Runs a float through the stdlib format with %g, as a shader print does. Values with |v| < 5e-6
// first snap to 0, so a residue such as sin(-pi) prints as "0".
std::string printed(float v)
{
    if (std::fabs(v) < 5.0e-6f)  // the test shaders print tiny values as 0
        v = 0.0f;
    FormatArg a = FormatArg::ofFloat(&v);
    return format("%g", std::span(&a, 1));
}

// Snaps each component separately and prints the three separated by spaces, e.g. "0 0 0".
std::string printed(const Vec3& v)
{
    Vec3 c = v;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(c[i]) < 5.0e-6f)
            c[i] = 0.0f;
    FormatArg a = FormatArg::ofTriple(&c.x);
    return format("%g", std::span(&a, 1));
}

TEST(StdlibPrinted, ExponentialsAndPowers)
{
    // e10 is 27.18281828.
    const float e = 2.718281828f, e10 = 10.0f * 2.718281828f;
    struct Case {
        const char* what;
        float value;
        const char* expected;
    };
    // log(x, b) is the logarithm of x in base b: log(e, 27) = 1 / ln 27 = 1 / 3.29584 = 0.303413.
    // A constant pow(1e20, 2) prints as the largest finite float instead of infinity.
    const Case cases[] = {
        {"log(e)", log(e), "1"},
        {"log(e,27)", log(e, 27.0f), "0.303413"},
        {"log2(e)", log2(e), "1.4427"},
        {"log10(e)", log10(e), "0.434294"},
        {"logb(e)", logb(e), "1"},
        {"exp(e)", exp(e), "15.1543"},
        {"exp2(e)", exp2(e), "6.58092"},
        {"expm1(e)", expm1(e), "14.1543"},
        {"erf(e)", erf(e), "0.999879"},
        {"erfc(e)", erfc(e), "0.000121176"},
        {"log(10e)", log(e10), "3.30259"},
        {"log(10e,27)", log(e10, 27.0f), "1.00205"},
        {"log2(10e)", log2(e10), "4.76462"},
        {"log10(10e)", log10(e10), "1.43429"},
        {"logb(10e)", logb(e10), "4"},
        {"exp(10e)", exp(e10), "6.38773e+11"},
        {"exp2(10e)", exp2(e10), "1.5235e+08"},
        {"expm1(10e)", expm1(e10), "6.38773e+11"},
        {"erfc(10e)", erfc(e10), "0"},
        {"exp(100)", exp(100.0f), "8.50706e+37"},
        {"log(0)", log(0.0f), "-87.3365"},
        {"pow(2,1.5)", pow(2.0f, 1.5f), "2.82842"},
        {"pow(-2,1.5)", pow(-2.0f, 1.5f), "0"},
        {"pow(-2,0)", pow(-2.0f, 0.0f), "1"},
        {"pow(-2,3)", pow(-2.0f, 3.0f), "-8"},
        {"pow(0,-3)", pow(0.0f, -3.0f), "0"},
        {"pow(0,0)", pow(0.0f, 0.0f), "1"},
        {"pow(-2.2,2)", pow(-2.2f, 2.0f), "4.84"},
        {"pow(1e20,2)", pow(1e20f, 2.0f), "3.40282e+38"},
        {"cosh(-e)", cosh(-e), "7.61014"},
        {"sinh(-e)", sinh(-e), "-7.54415"},
        {"tanh(-e)", tanh(-e), "-0.991329"},
    };
    // The comparison is on text, so agreement to %g's six significant digits is what counts.
    for (const Case& c : cases)
        EXPECT_EQ(printed(c.value), c.expected) << c.what;
    // The vector forms apply pow and log component by component.
    EXPECT_EQ(printed(pow(Vec3(2.0f), 1.5f)), "2.82842 2.82842 2.82842");
    EXPECT_EQ(printed(log(Vec3(e), Vec3(27.0f))), "0.303413 0.303413 0.303413");
}

TEST(StdlibPrinted, TrigonometryAndRounding)
{
    const float pi = 3.14159265358979f;
    struct Case {
        const char* what;
        float value;
        const char* expected;
    };
    // Arguments outside [-1, 1] behave as clamped: acos(-pi) gives pi, and asin(-pi) gives -pi/2.
    // tan(-pi/2) is finite because float pi/2 is not exact. radians(-pi) = -pi * pi / 180 =
    // -0.0548311, and hypot(3, 4, 5) = sqrt(50) = 7.07107.
    const Case cases[] = {
        {"cos(-pi)", cos(-pi), "-1"},          {"sin(-pi)", sin(-pi), "0"},
        {"acos(-pi)", acos(-pi), "3.14159"},   {"asin(-pi)", asin(-pi), "-1.5708"},
        {"atan(-pi)", atan(-pi), "-1.26262"},  {"atan2(-pi,-2pi)", atan2(-pi, -2 * pi), "-2.67794"},
        {"degrees(-pi)", degrees(-pi), "-180"}, {"radians(-pi)", radians(-pi), "-0.0548311"},
        {"tan(-pi/2)", tan(-pi / 2), "2.28773e+07"}, {"atan(-pi/2)", atan(-pi / 2), "-1.00389"},
        {"acos(pi/4)", acos(pi / 4), "0.667493"},    {"asin(pi/4)", asin(pi / 4), "0.903303"},
        {"atan2(0,0)", atan2(0.0f, 0.0f), "0"},
        {"floor(-137.59)", floor(-137.59f), "-138"}, {"ceil(-137.59)", ceil(-137.59f), "-137"},
        {"trunc(-137.59)", trunc(-137.59f), "-137"}, {"round(-137.59)", round(-137.59f), "-138"},
        {"sign(-137.59)", sign(-137.59f), "-1"},     {"sqrt(101.29)", sqrt(101.29f), "10.0643"},
        {"inversesqrt(101.29)", inversesqrt(101.29f), "0.0993612"},
        {"cbrt(101.29)", cbrt(101.29f), "4.66146"},  {"cbrt(-137.59)", cbrt(-137.59f), "-5.16253"},
        {"fmod(101.29,151.935)", fmod(101.29f, 151.935f), "101.29"},
        {"mod(-137.59,-206.385)", mod(-137.59f, -206.385f), "-137.59"},
        {"fmod(-16,7)", fmod(-16.0f, 7.0f), "-2"},  {"mod(-16,7)", mod(-16.0f, 7.0f), "5"},
        {"hypot(3,4,5)", hypot(3.0f, 4.0f, 5.0f), "7.07107"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed(c.value), c.expected) << c.what;
    EXPECT_EQ(mod(-16, 7), 5 - 7 + 7 - 7);  // integer mod keeps C's sign: -2
}

// Shading runs the dual forms whenever a value varies, so they must give the
// very same values as the plain forms.
TEST(StdlibPrinted, VaryingValuesPrintLikeConstantOnes)
{
    using Fn = float (*)(float);
    using DFn = Dualf (*)(const Dualf&);
    // Each name denotes an overload set, and the Fn and DFn pointer types pick its plain and its
    // dual overload.
    struct Case {
        const char* what;
        Fn plain;
        DFn dual;
    };
    const Case cases[] = {
        {"sin", sin, sin},     {"cos", cos, cos},       {"tan", tan, tan},    {"asin", asin, asin},
        {"acos", acos, acos},  {"atan", atan, atan},    {"sinh", sinh, sinh}, {"cosh", cosh, cosh},
        {"tanh", tanh, tanh},  {"exp", exp, exp},       {"exp2", exp2, exp2}, {"expm1", expm1, expm1},
        {"log", log, log},     {"log2", log2, log2},    {"log10", log10, log10},
        {"erf", erf, erf},     {"erfc", erfc, erfc},    {"cbrt", cbrt, cbrt}, {"sqrt", sqrt, sqrt},
    };
    for (const Case& c : cases)
        for (float x : {-2.718281828f, -0.785398f, 0.3f, 0.785398f, 2.718281828f, 27.18281828f}) {
            // EXPECT_EQ demands bit-identical values, not merely close ones.
            EXPECT_EQ(c.dual(Dualf(x, 1.0f, 0.0f)).val, c.plain(x)) << c.what << "(" << x << ")";
        }
    Dualf y(-3.14159f, 0.0f, 1.0f), x(-6.28319f, 1.0f, 0.0f);
    // atan2 is also checked with y varying along dy and x along dx.
    EXPECT_EQ(atan2(y, x).val, atan2(y.val, x.val));
}

// Conventions varying operands follow: a tie in min keeps the first operand's
// derivatives and in max the second's; a varying 0^0 is 0 (x * x^(y-1)) while
// a constant one is 1; normalize rounds its derivatives as the quotient v/|v|.
TEST(StdlibPrinted, DerivativeConventionsOfVaryingOperands)
{
    // Both values are 0 but their derivatives differ, so the min and max ties show which operand's
    // derivatives survive.
    Dualf u(0.0f, 1.0f, 0.0f), v(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(min(u, v).dx, 1.0f);
    EXPECT_EQ(max(u, v).dy, 1.0f);
    EXPECT_EQ(pow(u, v).val, 0.0f);
    EXPECT_EQ(pow(Dualf(0.0f), Dualf(0.0f)).val, 1.0f);
    Dualf p = pow(u, Dualf(1.0f, 0.0f, 1.0f));  // d/du u^1 at 0 is 1
    EXPECT_EQ(p.val, 0.0f);
    EXPECT_EQ(p.dx, 1.0f);
    EXPECT_EQ(pow(Dualf(1e20f, 1.0f, 0.0f), Dualf(2.0f)).val, INFINITY);  // no clamping when varying
    // a = (1,1,1) varies along itself in dx and along (1,-1,1) in dy.
    Dual3 a{Vec3(1.0f), Vec3(1.0f), Vec3(1.0f, -1.0f, 1.0f)};
    Dual3 n = normalize(a);
    EXPECT_EQ(printed(n.val), "0.57735 0.57735 0.57735");
    // Moving v along itself leaves v/|v| unchanged, so dx is zero up to a 2^-24 residue.
    EXPECT_EQ(n.dx.x, 0x1p-24f);  // zero up to the rounding of the quotient
    // With n = (1,1,1)/sqrt(3), d = (1,-1,1) and n·d = 1/sqrt(3), dy is (d - n(n·d))/sqrt(3). Its
    // y component is (-1 - 1/3)/sqrt(3) = -0.7698.
    EXPECT_NEAR(n.dy.y, -0.7698f, 1e-4f);
}

TEST(StdlibPrinted, RefractionAndFresnel)
{
    Vec3 I = normalize(Vec3(-2, -1, -4)), N = normalize(Vec3(1, 2, 3));
    float eta = 1.0f / 1.16f;
    EXPECT_EQ(printed(refract(I, N, eta)), "-0.415346 -0.266336 -0.869801");
    float kr, kt;
    Vec3 r, t;
    fresnel(I, N, eta, kr, kt, r, t);
    // Here kr + kt / eta^2 = 0.00557 + 0.739022 * 1.3456 = 1.0000.
    EXPECT_EQ(printed(kr), "0.00557254");
    EXPECT_EQ(printed(kt), "0.739022");
    EXPECT_EQ(printed(r), "0.0623479 0.779349 0.623479");
    // The transmitted direction from fresnel equals refract's result.
    EXPECT_EQ(printed(t), "-0.415346 -0.266336 -0.869801");

    Vec3 I2 = normalize(Vec3(1, -1, -2));
    fresnel(I2, Vec3(0, 0, 1), 1.0f / 1.33f, kr, kt, r, t);
    // Again kr + kt / eta^2 = 0.0222824 + 0.552726 * 1.7689 = 1.0000.
    EXPECT_EQ(printed(kr), "0.0222824");
    EXPECT_EQ(printed(kt), "0.552726");
    EXPECT_EQ(printed(t), "0.306954 -0.306954 -0.900866");

    // Total internal reflection: everything reflects.
    Vec3 I3 = normalize(Vec3(1, -1, 0));
    // At 45 degrees with eta 1.42, the transmitted sine would be 1.42 * 0.7071 = 1.004, which
    // exceeds 1. refract therefore returns the zero vector.
    EXPECT_EQ(printed(refract(I3, Vec3(0, 1, 0), 1.42f)), "0 0 0");
    fresnel(I3, Vec3(0, 1, 0), 1.42f, kr, kt, r, t);
    EXPECT_EQ(printed(kr), "1");
    EXPECT_EQ(printed(kt), "0");
    EXPECT_EQ(printed(r), "0.707107 0.707107 0");
    EXPECT_EQ(printed(t), "0 0 0");

    EXPECT_EQ(printed(faceforward(Vec3(0, 0, 1), Vec3(0, -0.707107f, -0.707107f), Vec3(0, 0, -1))), "0 0 -1");
    // Reflecting about (-1, 0, 0) negates only x.
    EXPECT_EQ(printed(reflect(Vec3(0.447214f, -0.894427f, 0), Vec3(-1, 0, 0))), "-0.447214 -0.894427 0");
}

}  // namespace
}  // namespace zosl::stdlib
