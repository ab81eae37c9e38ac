/*
 * Checks that the stdlib maths functions give fixed finite results outside their domains, such as
 * 0 from sqrt of a negative, from division or modulo by zero, or from a negative base raised to a
 * fractional power. It also checks that mod and fmod differ for negative operands.
 */
#include "shadinglang/stdlib/geometry.h"
#include "shadinglang/stdlib/math.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace zosl::stdlib {
namespace {

// Out-of-domain inputs give the finite answers shaders written for this
// language rely on.
TEST(StdlibMath, SafeResultsOutsideTheDomain)
{
    EXPECT_EQ(sqrt(-4.0f), 0.0f);
    EXPECT_EQ(inversesqrt(-1.0f), 0.0f);
    EXPECT_NEAR(log(0.0f), -87.3365f, 1e-3f);
    EXPECT_NEAR(log(-3.0f), -87.3365f, 1e-3f);
    EXPECT_FLOAT_EQ(exp(100.0f), 8.50706e+37f);
    EXPECT_EQ(pow(-1.0f, 0.5f), 0.0f);
    EXPECT_EQ(pow(-2.0f, 3.0f), -8.0f);
    EXPECT_EQ(fmod(5.0f, 0.0f), 0.0f);
    EXPECT_EQ(mod(5.0f, 0.0f), 0.0f);
    EXPECT_EQ(safeDiv(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(safeDiv(7, 0), 0);
    EXPECT_EQ(safeMod(7, 0), 0);
    // INT_MIN / -1 overflows int, so the quotient comes back as INT_MIN and the remainder as 0.
    EXPECT_EQ(safeDiv(INT_MIN, -1), INT_MIN);
    EXPECT_EQ(safeMod(INT_MIN, -1), 0);
    EXPECT_EQ(acos(2.0f), 0.0f);
    Vec3 q = divide(Vec3(1, 2, 3), Vec3(1, 0, 3));
    EXPECT_EQ(q.x, 1.0f);
    // The vector divide has no zero guard per component: 1/1 stays 1, while 2/0 gives infinity.
    EXPECT_TRUE(std::isinf(q.y));
}

TEST(StdlibMath, ModAndFmodDifferForNegatives)
{
    EXPECT_FLOAT_EQ(fmod(-0.25f, 1.0f), -0.25f);
    // fmod keeps the dividend's sign, while mod wraps into the divisor's range: -0.25 + 1 = 0.75.
    EXPECT_FLOAT_EQ(mod(-0.25f, 1.0f), 0.75f);
}

}  // namespace
}  // namespace zosl::stdlib
