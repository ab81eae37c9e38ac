// Derivatives are stored and computed only for symbols whose derivatives
// something can read: which symbols keep them, that a derivative read
// downstream of a connection still arrives, and that dropping the others
// changes no bit of what a group computes.

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shadinglang/runtime/compiled_group.h"

using namespace OSL;
using zosl_test::Group;
using zosl_test::Layer;

namespace {

std::string shader_t(const std::string& body)
{
    return "shader t (float k = 2, output float a = 0, output color c = 0) {\n" + body + "\n}\n";
}

}  // namespace

TEST(Derivatives, KeptForTheSymbolsWhoseDerivativesCanBeRead)
{
    struct Case {
        const char* what;
        const char* body;
        std::set<std::string> with, without;
    };
    const Case cases[] = {
        {.what = "plain arithmetic reads no derivatives",
         .body = "float x = u * k; float y = x + v; a = y * y;",
         .with = {},
         .without = {"x", "y", "a"}},
        {.what = "Dx reads back through a chain of copies and arithmetic",
         .body = "float x = u * k; float y = x; float z = y + 1; a = Dx(z);",
         .with = {"x", "y", "z"},
         .without = {"a"}},
        {.what = "a noise result only read as a value",
         .body = "float n = noise(P * 3); a = n;",
         .with = {},
         .without = {"n", "a"}},
        {.what = "a noise result whose derivative is taken",
         .body = "point q = P * 3; float n = noise(q); float m = noise(q * 2); a = Dy(n) + m;",
         .with = {"n", "q"},
         .without = {"m", "a"}},
        {.what = "a value carried round a loop keeps them on every trip",
         .body = "float x = u; float y = v; for (int i = 0; i < 3; ++i) { x = x * y + 1; } a = filterwidth(x);",
         .with = {"x", "y"},
         .without = {"a"}},
        {.what = "texture coordinates carry their footprint",
         .body = "float s = u * k; float t = v * 2; c = texture(\"none.tx\", s, t);",
         .with = {"s", "t"},
         .without = {"c"}},
        {.what = "gabor noise filters by its coordinates, perlin does not",
         .body = "point g = P * 2; point p = P * 4; a = noise(\"gabor\", g) + noise(\"perlin\", p);",
         .with = {"g"},
         .without = {"p", "a"}},
        {.what = "area, calculatenormal and aastep read their arguments' derivatives",
         .body = "point q = P * k; point r = P + 1; float e = u * 3; a = area(q) + aastep(0.5, e); c = calculatenormal(r);",
         .with = {"q", "r", "e"},
         .without = {"a", "c"}},
    };
    for (const Case& c : cases) {
        Group g({{"t", shader_t(c.body)}}, {});
        ASSERT_TRUE(g.errors.text.empty() && g.group->exec) << c.what << "\n" << g.errors.text;
        std::set<std::string> have = g.with_derivs("t");
        for (const std::string& s : c.with)
            EXPECT_TRUE(have.count(s)) << c.what << ": " << s << " lost its derivatives";
        for (const std::string& s : c.without)
            EXPECT_FALSE(have.count(s)) << c.what << ": " << s << " kept derivatives nobody reads";
    }
}

// An upstream output keeps its derivatives exactly when the layer it feeds
// reads them, and they arrive through the connection.
TEST(Derivatives, ReadDownstreamOfAConnection)
{
    const Layer up{"up", "shader up (output float o = 0) { o = u * 3; }\n"};
    const Layer reads{"down", "shader down (float i = 0, output float a = 0) { a = Dx(i); }\n"};
    const Layer ignores{"down", "shader down (float i = 0, output float a = 0) { a = i * 2; }\n"};

    Group taken({up, reads}, {{"up", "o", "down", "i"}});
    EXPECT_TRUE(taken.with_derivs("up").count("o"));
    EXPECT_TRUE(taken.with_derivs("down").count("i"));
    EXPECT_FLOAT_EQ(taken.output("a"), 3 * 0.05f);  // d(3u)/dx with du/dx = 0.05

    Group dropped({up, ignores}, {{"up", "o", "down", "i"}});
    EXPECT_FALSE(dropped.with_derivs("up").count("o"));
    EXPECT_FALSE(dropped.with_derivs("down").count("i"));
    EXPECT_FLOAT_EQ(dropped.output("a"), 2 * 3 * 0.13f);
}

// What a group computes, values and the derivatives it reads alike, is the
// same to the bit whether or not every symbol keeps its derivatives, on
// both engines.
TEST(Derivatives, DroppingUnreadOnesChangesNoResult)
{
    const char* const bodies[] = {
        "float n = noise(P * 3); a = Dx(n) * 100 + Dy(noise(\"perlin\", P, u)); c = noise(\"uperlin\", P * 2);",
        "point p = P * 2; a = noise(\"gabor\", p) + snoise(p) + cellnoise(p * 4) + noise(\"simplex\", p, v); "
        "c = color(noise(\"perlin\", p, u)) + noise(\"cell\", u * 7);",
        "float x = u; for (int i = 0; i < 4; ++i) x = x * x + v; a = x + filterwidth(x); "
        "c = color(pnoise(P * 3, point(2)), psnoise(u * 5, 3.0), noise(u, v));",
        "vector w = normalize(P - point(0.5)); float d = dot(w, N); a = smoothstep(0, 1, d) + aastep(0.3, d) + Dy(d); "
        "color knots[4] = {color(0), color(1, 0, 0), color(0, 1, 0), color(1)}; c = spline(\"catmull-rom\", u, knots);",
        "point q = P * k; a = area(q) + length(calculatenormal(q)); c = mix(color(u), color(v), noise(q));",
    };
    for (const char* mode : {"interp", "jit"})
        for (const char* body : bodies) {
            Group dropped({{"t", shader_t(body)}}, {}, mode), kept({{"t", shader_t(body)}}, {}, mode, true);
            ASSERT_TRUE(dropped.errors.text.empty()) << body << "\n" << dropped.errors.text;
            EXPECT_TRUE(dropped.shade({"a", "c"}) == kept.shade({"a", "c"})) << mode << ": " << body;
        }
}

// A derivative of noise read through Dx is the analytic one, not zero.
TEST(Derivatives, DxOfNoiseFollowsTheNoise)
{
    Group g({{"t", shader_t("float n = noise(\"perlin\", u * 4); a = Dx(n); c = color(n);")}}, {});
    // d/dx perlin(4u) = 4 perlin'(4u) du/dx; checked by a central difference.
    Group near({{"t", shader_t("float h = 1e-3; a = (noise(\"perlin\", (u + h) * 4) - noise(\"perlin\", (u - h) * 4)) / (2 * h);")}}, {});
    float dx = g.output("a"), slope = near.output("a");
    EXPECT_NE(dx, 0.0f);
    EXPECT_NEAR(dx, slope * 0.05f, 1e-3f + 0.02f * std::fabs(dx));
}
