// Shaders compiled from source and run at one point: what the language and
// its standard library compute, checked against values worked out by hand.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shadinglang/compiler/compiler.h"
#include "shadinglang/runtime/oslexec.h"

using namespace OSL;

namespace {

// Gathers compiler and runtime messages into one text, which failed checks print to show why a
// case went wrong.
class Collect : public ErrorHandler {
public:
    void operator()(int, const std::string& msg) override { text += msg + "\n"; }
    std::string text;
};

// The float values of the named outputs after one run of `source`'s shader
// (called "t") at u = 0.3, v = 0.7, P = (0.3, 0.7, 1), on a camera ray.
std::map<std::string, std::vector<float>> run(const std::string& source, const std::vector<std::string>& outputs)
{
    std::map<std::string, std::vector<float>> values;
    Collect errors;
    OSLCompiler compiler(&errors);
    std::string oso;
    // The source is compiled in memory under the name "probe.osl"; messages from both compilation
    // and execution land in the same text.
    EXPECT_TRUE(compiler.compile_buffer(source, oso, {}, "", "probe.osl")) << errors.text << source;
    RendererServices renderer;
    ShadingSystem* ss = ShadingSystem::create(&renderer, nullptr, &errors);
    EXPECT_TRUE(ss->LoadMemoryCompiledShader("t", oso)) << errors.text;
    ss->ShaderGroupBegin("g");
    EXPECT_TRUE(ss->Shader("surface", "t", "L"));
    EXPECT_TRUE(ss->ShaderGroupEnd());
    ShaderGroupRef group = ss->state();
    ShadingContext* ctx = ss->get_context();
    ShaderGlobals sg{};
    sg.u = 0.3f;
    sg.v = 0.7f;
    // Screen-space derivatives of 0.01 in x and in y, and a normal facing +z, give the built-ins
    // that use them defined values.
    sg.P = Vec3(0.3f, 0.7f, 1.0f);
    sg.dPdx = Vec3(0.01f, 0, 0);
    sg.dPdy = Vec3(0, 0.01f, 0);
    sg.N = sg.Ng = Vec3(0, 0, 1);
    sg.raytype = 1;  // "camera", the first ray type
    EXPECT_TRUE(ss->execute(ctx, *group, sg)) << errors.text;
    for (const std::string& name : outputs) {
        TypeDesc t;
        const void* p = ss->get_symbol(*ctx, ustring(name), t);
        EXPECT_NE(p, nullptr) << name;
        if (!p)
            continue;
        // Counts scalars over array length times aggregate, so a float gives 1 value and a colour
        // gives 3.
        size_t n = t.numelements() * t.aggregate;
        for (size_t i = 0; i < n; ++i)
            values[name].push_back(t.basetype == TypeDesc::INT ? float(static_cast<const int*>(p)[i])
                                                              : static_cast<const float*>(p)[i]);
    }
    ss->release_context(ctx);
    ShadingSystem::destroy(ss);
    return values;
}

struct Case {
    const char* what;
    // Besides the outputs, a body can use the parameters k (2) and r, which the test declares in
    // front of every body.
    const char* body;  // of `shader t (output float a, b, output color c)`
    std::vector<float> a, b, c;
};

TEST(LanguageRun, ShadersComputeWhatTheLanguageDefines)
{
    // artistic_ior: r = 0.5 gives n_min = 1/3, n_max = (1 + sqrt(.5)) / (1 - sqrt(.5));
    // edge tint 0.25 mixes them 3:1, and k^2 = ((n + 1)^2 r - (n - 1)^2) / (1 - r).
    const float r = 0.5f, nmin = (1 - r) / (1 + r), nmax = (1 + std::sqrt(r)) / (1 - std::sqrt(r));
    // 0.75 × 5.828 + 0.25 × 0.333 ≈ 4.455.
    const float n = 0.75f * nmax + 0.25f * nmin;
    // (5.455² × 0.5 − 3.455²) / 0.5 ≈ (14.879 − 11.937) / 0.5 ≈ 5.884, so k ≈ 2.426.
    const float k = std::sqrt(((n + 1) * (n + 1) * r - (n - 1) * (n - 1)) / (1 - r));
    // Hand traces: -x = 3 sets x = 3, so a = -3, m[2][0] = 3 and b = 6. With k = 2, bump(1) makes
    // acc 3, so scaled(10) = 20 + 3 = 23. reset returns the old acc 3 and then sets acc to 100.
    // arr[1] = 2 + 1.5 × 2 = 5, and useinner gives 7 + 5 = 12. !0 = 1 and ~5 = -6.
    const Case cases[] = {
        {"a unary operator applies to an assignment's value",
         "matrix m = 1; float x; a = -x = 3; +m[2][0] = x; b = m[2][0] + x;", {-3}, {6}, {0, 0, 0}},
        {"nested functions read and write the shader's variables and parameters",
         "float acc = 1;\n"
         "void bump (float by) { acc += by * k; }\n"
         "float scaled (float v) { return v * k + acc; }\n"
         "bump(1); a = scaled(10);\n"
         "float reset (float p) { acc = 100; return p; }\n"
         "b = reset(acc); c = color(acc, 0, 0);",
         {23}, {3}, {100, 0, 0}},
        {"a generic result assigned to a point is its triple form",
         "point p = noise(P * 3.1); vector w = noise(P * 3.1); a = distance(p, w); b = p[0] == p[1] && p[1] == p[2];",
         {0}, {0}, {0, 0, 0}},
        {"an int for a float parameter of a built-in is converted",
         "a = noise(\"perlin\", P, 1) - noise(\"perlin\", P, 1.0); b = noise(\"perlin\", P, 1) != 0;", {0}, {1}, {0, 0, 0}},
        {"split with a maximum count keeps the rest in the last piece",
         "string parts[4]; a = split(\"x,y,z,w\", parts, \",\", 2); b = parts[1] == \"y,z,w\";", {2}, {1}, {0, 0, 0}},
        {"a negative saturation is grey", "c = transformc(\"hsv\", \"rgb\", color(0.5, -0.5, 0.8));", {0}, {0},
         {0.8f, 0.8f, 0.8f}},
        {"metal colours become a complex index of refraction",
         "color ior, ext; artistic_ior(color(r), color(0.25), ior, ext); a = ior[1]; b = ext[2];", {n}, {k}, {0, 0, 0}},
        {"logical and bitwise negation apply to an assignment's value too",
         "int i; int j; a = !i = 0; b = ~j = 5; c = color(i, j, 0);", {1}, {-6}, {0, 5, 0}},
        {"nested functions reach the shader's arrays and the scope they are declared in",
         "float arr[3] = {1, 2, 3};\n"
         "void add (int i, float by) { arr[i] += by * k; }\n"
         "add(1, 1.5); a = arr[1];\n"
         "if (u >= 0) { float inner = 7; float useinner () { return inner + arr[1]; } b = useinner(); }",
         {5}, {12}, {0, 0, 0}},
        {"a generic result assigned to a normal is its triple form",
         "normal n = cellnoise(P * 2.3); color t = cellnoise(P * 2.3); a = distance(point(n), point(t)); b = n[0] != n[1];",
         {0}, {1}, {0, 0, 0}},
        {"ray-type helpers ask the renderer", "a = iscameraray(); b = isshadowray() + isdiffuseray() + isglossyray();",
         {1}, {0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // std::to_string prints six decimals, which gives exactly 0.5 here, so the shader's r
        // matches the r used in the expected values.
        std::string src = std::string("#include \"oslutil.h\"\nshader t (float k = 2, float r = ") + std::to_string(r) +
                          ", output float a = 0, output float b = 0, output color c = 0) {\n" + c.body + "\n}\n";
        auto v = run(src, {"a", "b", "c"});
        // Every case checks all three outputs, including the colour, which for most cases must
        // stay 0.
        for (auto [name, want] : {std::pair{"a", c.a}, std::pair{"b", c.b}, std::pair{"c", c.c}}) {
            ASSERT_EQ(v[name].size(), want.size()) << c.what << ": " << name;
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_NEAR(v[name][i], want[i], 1e-5f * (1 + std::fabs(want[i]))) << c.what << ": " << name << "[" << i << "]";
        }
    }
}

// Without the renderer's face attributes there is no wire to draw.
TEST(LanguageRun, WireframeWithoutFaceAttributesIsEmpty)
{
    // Both outputs start at 1, so reading 0 shows wireframe() actually wrote 0.
    auto v = run("#include \"oslutil.h\"\nshader t (output float a = 1, output float b = 1) {\n"
                 "a = wireframe(); b = wireframe(\"triangle\", 1, 0);\n}\n",
                 {"a", "b"});
    EXPECT_EQ(v["a"], std::vector<float>{0});
    EXPECT_EQ(v["b"], std::vector<float>{0});
}

}  // namespace
