// The native materials in a white furnace: a lossless material inside a
// uniform environment shows exactly the environment.
#include "apps/zosl/native_materials.h"
#include "platform/renderer/renderer.h"
#include "platform/renderer/scene_loader.h"
#include "platform/renderer/volume.h"

#include <gtest/gtest.h>

#include <string>

namespace zosl::render {

namespace {

// Statistics of the green channel over all pixels. min and max start beyond any expected value, so
// the first pixel sets both.
struct Stats {
    float min = 1e9f, max = -1e9f, mean = 0;
};

Stats furnace(const std::string& material, int spp) {
    app::registerNativeMaterials();
    std::string error;
    // The material text is pasted in as raw JSON, and the sample count closes the render block.
    // The sphere of radius 1 sits in a 16x12 view, inside a uniform 0.5 environment.
    auto scene = parseScene(R"({"camera": {"position": [0, 0, 4], "target": [0, 0, 0], "fov": 30, "resolution": [16, 12]},
        "objects": [{"shape": "sphere", "radius": 1, "material": )" + material + R"(}],
        "environment": {"color": 0.5}, "render": {"spp": )" + std::to_string(spp) + "}}",
                            ".", "furnace.json", error);
    EXPECT_TRUE(scene) << error;
    // On a parse failure the default Stats come back. Their min of 1e9 and max of -1e9 make the
    // caller's near-checks fail too.
    if (!scene)
        return {};
    auto r = Renderer::create(*scene, error);
    EXPECT_TRUE(r) << error;
    RenderStats stats;
    Image img = r->render(stats);
    Stats s;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            float v = img.pixel(x, y)[1];
            s.min = std::min(s.min, v);
            s.max = std::max(s.max, v);
            // Each pixel adds its value divided by the pixel count (192 for 16x12), so mean ends
            // as the plain average.
            s.mean += v / float(img.width * img.height);
        }
    return s;
}

} // namespace

// Diffuse and mirror of colour 1, and glass with an index of 1.5, neither absorb nor emit. Every
// pixel, sphere or environment, must therefore stay at 0.5 within 1e-3.
TEST(NativeMaterials, LosslessMaterialsVanishInAWhiteFurnace) {
    for (const char* m : {R"({"class": "diffuse", "color": 1})", R"({"class": "mirror", "color": 1})",
                          R"({"class": "glass", "ior": 1.5})"}) {
        Stats s = furnace(m, 16);
        EXPECT_NEAR(s.min, 0.5f, 1e-3f) << m;
        EXPECT_NEAR(s.max, 0.5f, 1e-3f) << m;
    }
}

TEST(NativeMaterials, AbsorbingAndGlowingMaterialsChangeTheFurnace) {
    Stats grey = furnace(R"({"class": "diffuse", "color": 0.5})", 4);
    // A 0.5 albedo under a 0.5 environment gives 0.5 x 0.5 = 0.25 on the sphere, and that is the
    // darkest pixel.
    EXPECT_NEAR(grey.min, 0.25f, 1e-3f) << "half the light is absorbed on the sphere";
    Stats glossy = furnace(R"({"class": "glossy", "color": 0.5, "diffuse": 0.5, "glossiness": 0.6})", 32);
    // The glossy bounds are loose: it must stay above 0.35, and never rise above the 0.5
    // environment by more than the 0.05 margin.
    EXPECT_GT(glossy.min, 0.35f);
    EXPECT_LE(glossy.max, 0.55f) << "a coat over a base must not create light";
    Stats glow = furnace(R"({"class": "light", "color": [1, 1, 1], "intensity": 2})", 1);
    // A white light material of intensity 2 shows exactly 2 where the camera sees it, so one
    // sample is enough.
    EXPECT_NEAR(glow.max, 2.0f, 1e-3f);
}

TEST(NativeMaterials, GlassSeenFromInsideLeavesTheOutsideIndexAlone) {
    // Two render threads at the same glass, one hit on the outside and one on
    // the inside, shaded in this order. The renderer reads the outside hit's
    // index of refraction back from its volume after both were set up.
    app::registerNativeMaterials();
    std::string error;
    auto scene = parseScene(R"({"camera": {"position": [0, 0, 3], "target": [0, 0, 0], "resolution": [4, 4]},
        "materials": {"glass": {"class": "glass", "ior": 1.5}},
        "objects": [{"shape": "sphere", "radius": 1, "material": "glass"}]})",
                            ".", "glass.json", error);
    ASSERT_TRUE(scene) << error;
    // The glass is the only material in the scene, so it sits in slot 0.
    ZephraUtils::ZephraRenderMtl& glass = *scene->materials[0].material;
    ZephraUtils::SequenceData sequence;
    // The frame tells renderBegin there are two threads, and each context below points at its own
    // ThreadData with index 0 or 1.
    sequence.threadCount = 2;
    ZephraUtils::FrameData frame;
    frame.sequenceData = &sequence;
    glass.renderBegin(&frame);

    ZephraUtils::ThreadData threads[2];
    ZephraUtils::ZephraContext outside, inside;
    for (int t = 0; t < 2; ++t) {
        ZephraUtils::ZephraContext& rc = t == 0 ? outside : inside;
        threads[t].index = t;
        rc.threadData = &threads[t];
        rc.frameData = &frame;
        rc.rayDir = {0, 0, -1};
        rc.normal = rc.gnormal = rc.origNormal = {0, 0, 1};
        // backSide is 0 for the outside hit and 1 for the inside one. Both hits share the same ray
        // direction and normals.
        rc.backSide = t;
    }
    ZephraUtils::BSDFSampler* front = glass.getBSDF(outside, 0);
    ZephraUtils::BSDFSampler* back = glass.getBSDF(inside, 0);
    ASSERT_TRUE(front && back);
    // The volume is read only after both samplers exist. If the inside hit changed the index the
    // outside sampler uses, the value here would not be 1.5.
    ZephraUtils::ZephraVolume* behindFront = front->getVolume(outside);
    ASSERT_TRUE(behindFront);
    EXPECT_FLOAT_EQ(behindFront->getIOR(), 1.5f);
    // The samplers go back in the reverse order of getBSDF, and then renderEnd closes the frame.
    glass.releaseBSDF(inside, back);
    glass.releaseBSDF(outside, front);
    glass.renderEnd(&frame);
}

} // namespace zosl::render
