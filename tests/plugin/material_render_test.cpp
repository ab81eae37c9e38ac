// The OSL material in whole renders: its closures against the native
// materials they stand for, energy in a white furnace, the ray-depth limit,
// clamping, threads, and what it leaves behind.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/host/random.h"
#include "platform/renderer/host_objects.h"
#include "platform/renderer/render_mtl.h"
#include "platform/renderer/scene_loader.h"
#include "plugin/viewport_color.h"
#include "plugin/zephra_osl_mtl.h"
#include "scene_render_fixture.h"
#include "tests/shading/counting_allocator.h"

namespace {

using zosl::render::Image;

std::string oslMaterial(const std::string& file, const std::string& extra = "") {
    return R"({"class": "ZephraOSLMtl", "shader_file": ")" + file + "\"" + extra + "}";
}

// A lit sphere on a plane, the sphere's material given.
std::string sphereScene(const std::string& material, int threads = 2, int spp = 4) {
    return R"({
  "camera": {"position": [0, 1, 4], "target": [0, 0.7, 0], "fov": 40, "resolution": [32, 24]},
  "objects": [
    {"shape": "plane", "size": 10, "material": {"class": "diffuse", "color": [0.5, 0.5, 0.5]}},
    {"shape": "sphere", "center": [0, 0.8, 0], "radius": 0.8, "material": )" +
           material + R"(}
  ],
  "lights": [{"type": "rect", "center": [1, 3, 2], "edge_u": [1, 0, 0], "edge_v": [0, 0, 1], "intensity": 10}],
  "environment": {"color": [0.3, 0.4, 0.6]},
  "render": {"spp": )" + std::to_string(spp) + R"(, "max_depth": 4, "seed": 5, "threads": )" +
           std::to_string(threads) + R"(}
})";
}

// A sphere alone in a uniform white environment.
std::string furnaceScene(const std::string& material) {
    return R"({
  "camera": {"position": [0, 0, 4], "target": [0, 0, 0], "fov": 30, "resolution": [16, 16]},
  "objects": [{"shape": "sphere", "radius": 1, "material": )" +
           material + R"(}],
  "environment": {"color": [0.5, 0.5, 0.5]},
  "render": {"spp": 64, "max_depth": 12, "seed": 2, "threads": 2}
})";
}

// Mean absolute difference per channel over the image.
double meanDifference(const Image& a, const Image& b) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        if (i % 4 == 3)
            continue;
        sum += std::fabs(double(a.rgba[i]) - double(b.rgba[i]));
        ++n;
    }
    return n ? sum / double(n) : 1e9;
}

double meanOf(const Image& img) {
    double sum = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            sum += (img.pixel(x, y)[0] + img.pixel(x, y)[1] + img.pixel(x, y)[2]) / 3.0;
    return sum / (img.width * img.height);
}

} // namespace

class MaterialRenderTest : public SceneRenderTest {
protected:
    // Renders; `material` receives the first OSL material of the scene after the render.
    Image render(const std::string& text, ZephraOSLMtl** material = nullptr) {
        if (!material)
            return SceneRenderTest::render(text);
        *material = nullptr;
        return SceneRenderTest::render(text, [material](zosl::render::Scene& scene) {
            for (auto& slot : scene.materials)
                if (auto* host = dynamic_cast<zosl::render::HostMaterial*>(slot.material.get()))
                    if (auto* m = dynamic_cast<ZephraOSLMtl*>(host->mtl())) {
                        *material = m;
                        EXPECT_EQ(m->liveShadingModels(), 0) << "the renderer gave back every list";
                    }
        });
    }
};

TEST_F(MaterialRenderTest, ClosuresRenderAsTheNativeMaterialsTheyStandFor) {
    struct Case {
        const char* name;
        const char* shader;
        const char* native;
    };
    // Each shader builds the very models its native material builds, from
    // the same random numbers: the images agree exactly and the renders
    // trace the same rays. A refraction and a reflection of one index are
    // one dielectric, in either order and with the refraction tinted; shaded
    // as two layers each passing on what it does not take, they would let
    // light straight through the glass and trace a third more rays.
    const Case cases[] = {
        {.name = "diffuse", .shader = "surface s() { Ci = color(0.6, 0.4, 0.2) * diffuse(N); }",
         .native = R"({"class": "diffuse", "color": [0.6, 0.4, 0.2]})"},
        {.name = "mirror", .shader = "surface s() { Ci = reflection(N); }",
         .native = R"({"class": "mirror", "color": [1, 1, 1]})"},
        {.name = "light", .shader = "surface s() { Ci = zephra_light(0, 0); }",
         .native = R"({"class": "light", "color": [1, 1, 1]})"},
        {.name = "glass", .shader = "surface s() { Ci = refraction(N, 1.5) + reflection(N, 1.5); }",
         .native = R"({"class": "glass", "ior": 1.5})"},
        {.name = "glass, reflection first", .shader = "surface s() { Ci = reflection(N, 1.3) + refraction(N, 1.3); }",
         .native = R"({"class": "glass", "ior": 1.3})"},
        {.name = "tinted glass",
         .shader = "surface s() { Ci = color(0.9, 0.7, 0.5) * refraction(N, 1.5) + reflection(N, 1.5); }",
         .native = R"({"class": "glass", "ior": 1.5, "color": [0.9, 0.7, 0.5]})"},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string file = "pair" + std::to_string(k++) + ".osl";
        writeShader(file, c.shader);
        zosl::render::RenderStats nativeStats, oslStats;
        const Image native = SceneRenderTest::render(sphereScene(c.native), {}, &nativeStats);
        const Image osl = SceneRenderTest::render(sphereScene(oslMaterial(file)), {}, &oslStats);
        ASSERT_FALSE(osl.rgba.empty()) << c.name;
        const double diff = meanDifference(native, osl);
        std::printf("[osl vs native] %-24s mean difference %.6f (image mean %.4f), rays %llu / %llu\n", c.name, diff,
                    meanOf(native), (unsigned long long)oslStats.rays, (unsigned long long)nativeStats.rays);
        EXPECT_LE(diff, 1e-6) << c.name;
        EXPECT_EQ(oslStats.rays, nativeStats.rays) << c.name;
    }
}

// The material's group outlives its frame: the next render of the scene
// shades with it when nothing it was built from has changed, and a changed
// value builds a new one that renders the new colour.
TEST_F(MaterialRenderTest, ARenderKeepsTheGroupUntilAValueChanges) {
    writeShader("tinted.osl", "surface tinted(color base = color(0.6, 0.4, 0.2)) { Ci = base * diffuse(N); }");
    std::string error;
    auto scene = zosl::render::parseScene(sphereScene(oslMaterial("tinted.osl")), dir_.string(), "test.json", error);
    ASSERT_TRUE(scene) << error;
    auto renderer = zosl::render::Renderer::create(*scene, error);
    ASSERT_TRUE(renderer) << error;
    ZephraOSLMtl* mtl = nullptr;
    for (auto& slot : scene->materials)
        if (auto* host = dynamic_cast<zosl::render::HostMaterial*>(slot.material.get()))
            mtl = dynamic_cast<ZephraOSLMtl*>(host->mtl());
    ASSERT_NE(mtl, nullptr);
    zosl::render::RenderStats stats;

    const Image first = renderer->render(stats);
    const OSL::ShaderGroup* group = mtl->shaderGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(meanDifference(renderer->render(stats), first), 0.0);
    EXPECT_EQ(mtl->shaderGroup(), group) << "nothing changed";
    EXPECT_LE(meanDifference(first, render(sphereScene(R"({"class": "diffuse", "color": [0.6, 0.4, 0.2]})"))), 1e-6);

    mtl->tweakBlock()->SetValue(ParamID(tweakIndex(mtl, "base")), 0, Color(0.2f, 0.4f, 0.6f));
    const Image changed = renderer->render(stats);
    EXPECT_NE(mtl->shaderGroup(), group) << "a new value";
    EXPECT_LE(meanDifference(changed, render(sphereScene(R"({"class": "diffuse", "color": [0.2, 0.4, 0.6]})"))), 1e-6);
}

TEST_F(MaterialRenderTest, NoMaterialGivesBackMoreThanAWhiteFurnaceSends) {
    struct Case {
        const char* name;
        const char* body;
        double low;   // the least albedo expected
    };
    const Case cases[] = {
        {.name = "diffuse", .body = "Ci = diffuse(N);", .low = 0.49},
        {.name = "oren-nayar", .body = "Ci = orennayar(N, 0.5);", .low = 0.3},
        {.name = "phong", .body = "Ci = phong(N, 20);", .low = 0.2},
        {.name = "ward", .body = "Ci = ward(N, dPdu, 0.2, 0.2);", .low = 0.1},
        {.name = "ggx", .body = "Ci = microfacet_ggx(N, 0.3, 0);", .low = 0.2},
        {.name = "reflection", .body = "Ci = reflection(N, 1.5);", .low = 0.0},
        {.name = "diffuse under reflection",
         .body = "float Kr, Kt; fresnel(I, N, 1 / 1.5, Kr, Kt); Ci = (1 - Kr) * diffuse(N) + reflection(N, 1.5);",
         .low = 0.9},
        {.name = "glossy over diffuse",
         .body = "float Kr, Kt; fresnel(I, N, 1 / 1.5, Kr, Kt); Ci = (1 - Kr) * diffuse(N) + microfacet_ggx(N, 0.3, 1.5);",
         .low = 0.9},
        {.name = "three closures", .body = "Ci = 0.3 * diffuse(N) + 0.3 * phong(N, 20) + 0.4 * reflection(N);",
         .low = 0.3},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string file = "furnace" + std::to_string(k++) + ".osl";
        writeShader(file, std::string("surface furnace() { ") + c.body + " }");
        const Image img = render(furnaceScene(oslMaterial(file)));
        ASSERT_FALSE(img.rgba.empty()) << c.name;
        // The sphere covers the middle of the view; the environment is 0.5.
        double sum = 0;
        int n = 0;
        for (int y = 5; y < 11; ++y)
            for (int x = 5; x < 11; ++x, ++n)
                sum += (img.pixel(x, y)[0] + img.pixel(x, y)[1] + img.pixel(x, y)[2]) / 3.0;
        const double albedo = sum / n / 0.5;
        std::printf("[furnace] %-26s albedo %.4f\n", c.name, albedo);
        EXPECT_LE(albedo, 1.02) << c.name;
        EXPECT_GE(albedo, c.low) << c.name;
    }
}

TEST_F(MaterialRenderTest, MaxRayDepthZeroShadesCameraHitsOnly) {
    writeShader("glow.osl", "surface glow() { Ci = M_PI * color(0.2, 0.6, 1) * emission(); }");
    // Left: the OSL sphere seen directly; right: a mirror, in which the
    // camera sees the same sphere one bounce later.
    auto scene = [](int depth) {
        return R"({
  "camera": {"position": [0, 0, 6], "target": [0, 0, 0], "fov": 40, "resolution": [32, 16]},
  "objects": [
    {"shape": "sphere", "center": [-1.2, 0, 0], "radius": 1, "material": )" +
               oslMaterial("glow.osl", R"(, "max_ray_depth": )" + std::to_string(depth)) + R"(},
    {"shape": "plane", "center": [3, 0, 0], "normal": [-1, 0, 0.35], "size": 20, "material": {"class": "mirror", "color": [1, 1, 1]}}
  ],
  "render": {"spp": 1, "max_depth": 4, "threads": 2}
})";
    };
    auto brightest = [](const Image& img, int x0, int x1) {
        float best = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, img.pixel(x, y)[2]);
        return best;
    };
    const Image deep = render(scene(5));
    const Image flat = render(scene(0));
    ASSERT_FALSE(deep.rgba.empty());
    EXPECT_NEAR(brightest(deep, 0, 12), 1.0f, 1e-5f);
    EXPECT_NEAR(brightest(flat, 0, 12), 1.0f, 1e-5f);
    EXPECT_GT(brightest(deep, 24, 32), 0.9f) << "the mirror shows the OSL sphere";
    EXPECT_EQ(brightest(flat, 24, 32), 0.0f) << "the reflected ray is deeper than max_ray_depth";
}

TEST_F(MaterialRenderTest, ClampingLimitsTheColourButNotTheCoverage) {
    writeShader("hot.osl", "surface hot() { Ci = M_PI * color(2, 0.2, -1) * emission(); }");
    auto scene = [](const std::string& clamp) {
        return R"({
  "camera": {"position": [0, 0, 4], "target": [0, 0, 0], "resolution": [4, 4]},
  "objects": [{"shape": "plane", "normal": [0, 0, 1], "size": 10, "material": )" +
               oslMaterial("hot.osl", clamp) + R"(}],
  "render": {"spp": 1, "threads": 1}
})";
    };
    const Image clamped = render(scene(R"(, "clamp_shader_result": true, "clamping_limit": 0.5)"));
    ASSERT_FALSE(clamped.rgba.empty());
    const float* px = clamped.pixel(2, 2);
    EXPECT_FLOAT_EQ(px[0], 0.5f);
    EXPECT_FLOAT_EQ(px[1], 0.2f);
    EXPECT_FLOAT_EQ(px[2], 0.0f);
    EXPECT_FLOAT_EQ(px[3], 1.0f);
    const Image open = render(scene(""));
    EXPECT_FLOAT_EQ(open.pixel(2, 2)[0], 2.0f);
}

// The material's mapping decides which points are its to shade: with wrap
// off, points it maps outside the unit square are left unshaded, whether or
// not the shader reads the coordinates; with wrap on every point is shaded,
// and a shader reading u sees where the mapping put the point.
TEST_F(MaterialRenderTest, TheMappingDecidesWhichPointsTheMaterialShades) {
    writeShader("glow.osl", "surface glow() { Ci = M_PI * emission(); }");
    writeShader("glow_u.osl", "surface glow_u() { Ci = M_PI * color(1, u, 1) * emission(); }");
    struct Case {
        const char* shader;
        const char* mapping;
        bool wraps;
    };
    const Case cases[] = {
        {.shader = "glow.osl", .mapping = R"(, "u_offset": 0.5)", .wraps = true},
        {.shader = "glow.osl", .mapping = R"(, "u_offset": 0.5, "wrap": false)", .wraps = false},
        {.shader = "glow_u.osl", .mapping = R"(, "u_offset": 0.5)", .wraps = true},
        {.shader = "glow_u.osl", .mapping = R"(, "u_offset": 0.5, "wrap": false)", .wraps = false},
    };
    for (const Case& c : cases) {
        const Image img = render(R"({
  "camera": {"position": [0, 0, 4], "target": [0, 0, 0], "resolution": [12, 12]},
  "objects": [{"shape": "plane", "normal": [0, 0, 1], "size": 4, "material": )" +
                                 oslMaterial(c.shader, c.mapping) + R"(}],
  "render": {"spp": 1, "threads": 1}
})");
        ASSERT_FALSE(img.rgba.empty()) << c.shader << c.mapping;
        int lit = 0;
        float lowestU = 1, highestU = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const float* px = img.pixel(x, y);
                lit += px[0] == 1.0f ? 1 : 0;
                lowestU = std::min(lowestU, px[1]);
                highestU = std::max(highestU, px[1]);
            }
        const int all = img.width * img.height;
        if (c.wraps) {
            EXPECT_EQ(lit, all) << c.shader << c.mapping;
        } else {
            EXPECT_TRUE(lit > 0 && lit < all) << c.shader << c.mapping << ": " << lit << " of " << all << " shaded";
        }
        if (c.wraps && std::string(c.shader) == "glow_u.osl") {
            EXPECT_LT(lowestU + 0.5f, highestU) << "u follows the mapping across the plane";
        }
    }
}

TEST_F(MaterialRenderTest, GlassLooksTheSameOnAnyNumberOfThreads) {
    writeShader("glass.osl", "surface glass(float eta = 1.5) { Ci = refraction(N, eta) + reflection(N, eta); }");
    ZephraOSLMtl* mtl = nullptr;
    const Image one = render(sphereScene(oslMaterial("glass.osl"), 1), &mtl);
    ASSERT_NE(mtl, nullptr);
    const Image two = render(sphereScene(oslMaterial("glass.osl"), 2));
    ASSERT_FALSE(one.rgba.empty());
    EXPECT_EQ(one.rgba, two.rgba);
}

// Once a render's first points have grown the thread's pools and stacks to
// the deepest trees the scene gives (a few samples per pixel do), shading
// costs no heap allocation: on the interpreter and on native code, a render
// with 48 samples per pixel allocates exactly what one with 12 does, though
// the shader, the conversion of its closures and Shade run four times as often.
TEST_F(MaterialRenderTest, MoreSamplesCostNoMoreAllocations) {
    writeShader("layered.osl", R"(
surface layered(color base = color(0.5, 0.3, 0.2)) {
    Ci = base * diffuse(N) + 0.5 * microfacet_ggx(N, 0.3, 1.5) + reflection(N, 1.5, "double_sided", 1);
})");
    writeShader("stripes.osl", R"(
shader stripes(output color Col = 0) { Col = mix(color(0.2), color(0.8), step(0.5, fmod(u * 8, 1))); })");
    const std::string floor =
        R"({"class": "diffuse", "color": {"map": "ZephraOSLTex", "shader_file": "stripes.osl"}})";
    auto scene = [&](int spp) {
        std::string text = sphereScene(oslMaterial("layered.osl"), 1, spp);
        const std::string grey = R"({"class": "diffuse", "color": [0.5, 0.5, 0.5]})";
        return text.replace(text.find(grey), grey.size(), floor);
    };
    // The renderer's thread pool allocates one task more or less from run to
    // run; the fewest of a few renders leaves that out.
    auto fewestAllocations = [this](const std::string& text) {
        long fewest = LONG_MAX;
        for (int run = 0; run < 3; ++run) {
            const long before = counting_allocator::allocations.load();
            render(text);
            fewest = std::min(fewest, counting_allocator::allocations.load() - before);
        }
        return fewest;
    };
    for (const char* mode : {"interp", "jit"}) {
        SCOPED_TRACE(mode);
        ::setenv("ZOSL_EXEC_MODE", mode, 1);
        render(scene(1));
        EXPECT_EQ(fewestAllocations(scene(48)), fewestAllocations(scene(12)));
    }
    ::unsetenv("ZOSL_EXEC_MODE");
}

TEST_F(MaterialRenderTest, NewMaterialsGetBrightSaturatedViewportColours) {
    Random random(7);
    for (int i = 0; i < 200; ++i) {
        const Color c = randomViewportColor(random);
        const float hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
        EXPECT_GE(hi, 0.5f);
        EXPECT_GE((hi - lo) / hi, 0.5f - 1e-5f);
    }
    EXPECT_EQ(hsvToRgb(120, 0, 0.7f).r, 0.7f);
    const Color green = hsvToRgb(120, 1, 1);
    EXPECT_EQ(green.g, 1.0f);
    EXPECT_EQ(green.r, 0.0f);
    ZephraOSLMtl* a = newMaterial();
    ZephraOSLMtl* b = newMaterial();
    EXPECT_FALSE(a->GetDiffuse() == b->GetDiffuse());
    EXPECT_NE(a->GetInterface(ULONG(ZephraUtils::ZEPHRA_RENDER_MTL_ID)), nullptr);
    a->DeleteMe();
    b->DeleteMe();
}
