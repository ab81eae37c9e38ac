// The diffuse model: Lambert and Oren-Nayar replies, the roughness sign
// rules, sides, gamma and light-sampling weights, and its traced result.
#include "shading_fixture.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/render_channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace shading_test;

namespace {

// Acquires the fixture's closure list on first use and lets setupModel append a diffuse entry. It
// then returns the last entry, which is the one just appended.
MyDiffuseBRDF* addDiffuse(ShadingFixture& f, float roughness, const Color& color = Color(0.5f)) {
    if (!f.list) f.acquire();
    MyDiffuseBRDF::setupModel(f.pools, f.params(color), roughness, Color(1.0f));
    return static_cast<MyDiffuseBRDF*>(f.list->entry(f.list->count() - 1).bsdf);
}

// Uses white light and white original colour. The huge default light probability leaves the reply
// without any light-sampling weight.
Color reply(BRDFSampler& m, const ZephraContext& rc, const Vector& l, float pL = 1e18f, int flags = 3) {
    Color light(1.0f), orig(1.0f);
    return m.evaluate(rc, normalize(l), light, orig, pL, flags);
}

} // namespace

// Roughness 0 is plain Lambert: colour 0.5 times the clamped cosine. For example, light (1, 0, 1)
// gives 0.5 * 0.7071 = 0.354 and light from below gives 0. This holds for a head-on view and an
// oblique view alike.
TEST(DiffuseModel, LambertRepliesColourTimesCosineWhateverTheView) {
    for (Vector ray : {Vector(0, 0, -1), normalize(Vector(1, 0, -0.3f))}) {
        ShadingFixture f;
        f.view(ray, Vector(0, 0, 1));
        MyDiffuseBRDF* m = addDiffuse(f, 0.0f);
        ASSERT_EQ(m->getSideBRDF(0), m);
        for (Vector l : {Vector(0, 0, 1), Vector(1, 0, 1), Vector(0, -1, 0.2f), Vector(0, 0, -1)}) {
            float c = std::max(0.0f, normalize(l).z);
            EXPECT_NEAR(reply(*m, f.rc, l).r, 0.5f * c, 1e-6f);
        }
        // With only the glossy flag set, the diffuse model contributes nothing.
        EXPECT_EQ(reply(*m, f.rc, Vector(0, 0, 1), 1e18f, EVAL_GLOSSY).r, 0.0f);
    }
}

TEST(DiffuseModel, OrenNayarReply) {
    ShadingFixture f;
    f.view(normalize(Vector(-1, 0, -1)), Vector(0, 0, 1)); // viewer at 45 degrees on +x
    MyDiffuseBRDF* m = addDiffuse(f, 0.5f, Color(1.0f));
    m->getSideBRDF(0);
    // For roughness 0.5, A = 1 - 0.5 * 0.25 / (0.25 + 0.33) = 0.78448 and B = 0.45 * 0.25 / (0.25
    // + 0.09) = 0.33088.
    EXPECT_NEAR(m->orenNayarA(), 0.78448f, 1e-5f);
    EXPECT_NEAR(m->orenNayarB(), 0.33088f, 1e-5f);
    // Light at 60 degrees on the viewer's side: alpha 60, beta 45 degrees.
    const float pi = std::numbers::pi_v<float>;
    Vector l(std::sin(pi / 3), 0, std::cos(pi / 3));
    // Worked value: 0.5 * (0.78448 + 0.33088 * 0.8660 * 1) = 0.5355.
    float expected = std::cos(pi / 3) * (0.78448f + 0.33088f * std::sin(pi / 3) * std::tan(pi / 4));
    EXPECT_NEAR(reply(*m, f.rc, l).r, expected, 1e-4f);
}

TEST(DiffuseModel, NegativeRoughnessFacesTheViewer) {
    ShadingFixture f;
    Vector ray = normalize(Vector(0.6f, 0, -0.8f));
    f.view(ray, Vector(0, 0, 1));
    MyDiffuseBRDF* m = addDiffuse(f, -1.0f);
    // A negative roughness replaces the normal with the reversed view ray, so ray (0.6, 0, -0.8)
    // gives normal (-0.6, 0, 0.8).
    EXPECT_NEAR(m->storedNormal().x, -ray.x, 1e-6f);
    EXPECT_NEAR(m->storedNormal().z, -ray.z, 1e-6f);
    // A negative roughness as small as -1e-7 still keeps the geometric normal.
    MyDiffuseBRDF* m2 = addDiffuse(f, -1e-7f);
    EXPECT_EQ(m2->storedNormal(), Vector(0, 0, 1));
}

TEST(DiffuseModel, SidesFollowTheDoubleSidedRule) {
    struct Case {
        int backSide, doubleSided;
        bool front, back;
    };
    // Seen from the back, a double-sided closure yields only a back model with the flipped normal.
    // A single-sided one still yields only the front model. Seen from the front, the result is the
    // front model either way.
    for (Case c : {Case{0, 1, true, false}, Case{1, 1, false, true}, Case{1, 0, true, false}, Case{0, 0, true, false}}) {
        ShadingFixture f;
        f.rc.backSide = c.backSide;
        f.acquire();
        ClosureParams p = f.params();
        p.double_sided = c.doubleSided;
        MyDiffuseBRDF::setupModel(f.pools, p, 0.0f, Color(1.0f));
        auto* m = static_cast<MyDiffuseBRDF*>(f.list->entry(0).bsdf);
        EXPECT_EQ(m->getSideBRDF(1) != nullptr, c.back) << c.backSide << c.doubleSided;
        if (c.back) {
            EXPECT_EQ(m->getDiffuseNormal(f.rc), Vector(0, 0, -1));
        }
        EXPECT_EQ(m->getSideBRDF(0) != nullptr, c.front) << c.backSide << c.doubleSided;
    }
}

TEST(DiffuseModel, DarkLightGivesNothingButStillPassesTheLayer) {
    ShadingFixture f;
    f.acquire();
    ClosureParams p = f.params(Color(0.8f));
    p.transparency = Color(0.5f);
    MyDiffuseBRDF::setupModel(f.pools, p, 0.0f, Color(1.0f));
    BRDFSampler* m = f.list->entry(0).bsdf->getSideBRDF(0);
    // Light this dim gives a black diffuse response, yet it is still multiplied by the
    // transparency 0.5, down to 1.5e-7.
    Color light(3e-7f);
    EXPECT_EQ(m->getDiffuseResponse(light), Color());
    EXPECT_FLOAT_EQ(light.r, 1.5e-7f);
    Color bright(1.0f);
    EXPECT_FLOAT_EQ(m->getLightResponse(bright).r, 0.4f); // colour premultiplied by 1 - t
    // The light passed on is scaled by the transparency, from 1 to 0.5.
    EXPECT_FLOAT_EQ(bright.r, 0.5f);
}

TEST(DiffuseModel, InputGammaAndLightSampling) {
    ShadingFixture f;
    f.sequenceData.settings.inputGammaOn = true;
    f.sequenceData.settings.inputGamma = 2.0f;
    f.lighting.lightSampling = 1;
    MyDiffuseBRDF* m = addDiffuse(f, 0.0f, Color(0.5f));
    // With input gamma 2, the colour 0.5 is stored as 0.5^2 = 0.25.
    EXPECT_FLOAT_EQ(m->color().r, 0.25f);
    m->getSideBRDF(0);
    // f = 2 cos = 2 at normal incidence; with a light probability of 2 the
    // power heuristic halves it.
    EXPECT_NEAR(reply(*m, f.rc, Vector(0, 0, 1), 2.0f).r, 0.25f * 0.5f, 1e-6f);
    f.rc.rayFlags |= RAY_SHADOW; // shadow rays keep the colour as given
    EXPECT_FLOAT_EQ(addDiffuse(f, 0.0f, Color(0.5f))->color().r, 0.5f);
}

TEST(DiffuseModel, TraceForwardWritesLightingAndChannels) {
    ShadingFixture f;
    f.lighting.diffuse = Color(2.0f, 1.0f, 0.5f);
    ChannelBuffer channels;
    f.rc.channelWriter = &channels;
    f.acquire();
    ClosureParams p = f.params(Color(0.5f));
    p.transparency = Color(0.5f);
    MyDiffuseBRDF::setupModel(f.pools, p, 0.0f, Color(1.0f));
    BRDFSampler* m = f.list->entry(0).bsdf->getSideBRDF(0);
    m->traceForward(f.rc, 1);
    // Colour 0.5 premultiplied by 1 - 0.5 is 0.25; times the red diffuse lighting of 2, that gives
    // 0.5. Alpha is 1 minus the transparency.
    EXPECT_FLOAT_EQ(f.rc.result.color.r, 0.25f * 2.0f);
    EXPECT_FLOAT_EQ(f.rc.result.transparency.r, 0.5f);
    EXPECT_FLOAT_EQ(f.rc.result.alpha.r, 0.5f);
    // Raw lighting red is the lighting 2 scaled by 1 - t, giving 1. The lighting channel green is
    // 0.25 * 1, and the diffuse filter holds the premultiplied colour 0.25.
    EXPECT_FLOAT_EQ(channels.value(CHANNEL_RAW_LIGHTING).r, 1.0f);
    EXPECT_FLOAT_EQ(channels.value(CHANNEL_LIGHTING).g, 0.25f);
    EXPECT_FLOAT_EQ(channels.value(CHANNEL_DIFFUSE_FILTER).b, 0.25f);
    // Pass 0 leaves the result colour black.
    m->traceForward(f.rc, 0);
    EXPECT_EQ(f.rc.result.color, Color());
}

TEST(DiffuseModel, SecondaryRaysOnlyForTheDiffusePassAndNotFromBehind) {
    ShadingFixture f;
    MyDiffuseBRDF* m = addDiffuse(f, 0.0f);
    int id = 0;
    // Only pass 1 spawns a sampled secondary context, and it is released before the next request.
    EXPECT_EQ(m->getNewContext(f.rc, id, 0), nullptr);
    ZephraContext* nrc = m->getNewContext(f.rc, id, 1);
    ASSERT_NE(nrc, nullptr);
    EXPECT_EQ(nrc->rayType, SPAWN_SAMPLED);
    nrc->releaseContext();
    // From the back side no context is spawned, unless the mode is MODE_SPHERE.
    f.rc.backSide = 1;
    EXPECT_EQ(m->getNewContext(f.rc, id, 1), nullptr);
    f.rc.mode = MODE_SPHERE;
    nrc = m->getNewContext(f.rc, id, 1);
    EXPECT_NE(nrc, nullptr);
    // The sphere mode keeps directions below the surface.
    int below = 0;
    for (int i = 0; i < 100; ++i) {
        nrc->sampleSeed = i;
        // Samples are stratified as u = (i + 0.5) / 100, each with probability 0.5. Exactly half
        // of the 100 directions must point below the surface.
        ASSERT_EQ(m->setupContext(f.rc, *nrc, (i + 0.5f) / 100, 1), 1.0f);
        EXPECT_EQ(nrc->sampleProbability, 0.5f);
        below += nrc->rayDir.z < 0;
    }
    EXPECT_EQ(below, 50);
}
