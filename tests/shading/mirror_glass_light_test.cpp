// Mirror, glass and light models.
#include "shading_fixture.h"

#include "shading/fresnel.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/plugin_interface.h"
#include "platform/renderer/render_channels.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shading_test;

namespace {

// Reads the bsdf of the list's last entry as a T. The list must hold at least one entry, so call
// this only right after a setupModel that appended one. The static_cast is unchecked, so T must be
// the type that call created.
template <class T>
T* last(ShadingFixture& f) {
    return static_cast<T*>(f.list->entry(f.list->count() - 1).bsdf);
}

// Acquires the fixture's list only on first use, so several mirrors can share one list;
// DisabledCases relies on this to add three models to a single fixture. doubleSided 0 makes the
// mirror single-sided.
MirrorBRDF* addMirror(ShadingFixture& f, const Color& color, const Color& transparency, int doubleSided = 1) {
    if (!f.list) f.acquire();
    ClosureParams p = f.params(color);
    p.transparency = transparency;
    p.double_sided = doubleSided;
    MirrorBRDF::setupModel(f.pools, p, Color(1.0f));
    return last<MirrorBRDF>(f);
}

// Acquires the list on first use, like addMirror. Glossiness 1 is the default;
// GlossyRefractionStaysOnTheFarSide lowers it to 0.8 to get a glossy lobe.
GlossyGlassBRDF* addGlass(ShadingFixture& f, float ior, float glossiness = 1.0f) {
    if (!f.list) f.acquire();
    GlossyGlassBRDF::setupModel(f.pools, f.params(), glossiness, ior, 4, Color(1.0f));
    return last<GlossyGlassBRDF>(f);
}

// Gives a unit direction in the xz plane that arrives at a +z-facing surface `degrees` away from
// its normal. For example, 30 gives (0.5, 0, -0.866).
Vector incoming(float degrees) {
    float t = degrees * 3.14159265f / 180.0f;
    return Vector(std::sin(t), 0, -std::cos(t));
}

} // namespace

// A mirror whose transparency is the complement of the Fresnel term. It is expected to answer
// lights with black, pass 1 - fresnel of the light through, and trace exactly one reflected ray.
TEST(MirrorModel, ReflectsOneRayAndAnswersNoLight) {
    ShadingFixture f;
    f.view(incoming(30), Vector(0, 0, 1));
    // Computes the expected reflection weight at 30 degrees for an index of 1.5. That weight is
    // fed back to the model as 1 - transparency.
    float fresnel = fresnelDielectric(f.rc.rayDir, f.rc.normal, 1.5f);
    MirrorBRDF* m = addMirror(f, Color(1.0f), Color(1.0f - fresnel));
    ASSERT_FALSE(m->disabled());
    EXPECT_NEAR(m->reflectColor().r, fresnel, 1e-6f);
    Color light(1.0f), orig(1.0f);
    // evaluate returns black, but it scales the light it is handed by reference down to the
    // transparent fraction.
    EXPECT_EQ(m->evaluate(f.rc, Vector(0, 0, 1), light, orig, 1.0f, 3), Color());
    EXPECT_NEAR(light.r, 1.0f - fresnel, 1e-6f);
    int id = 0;
    ZephraContext* nrc = m->getNewContext(f.rc, id, 1);
    ASSERT_NE(nrc, nullptr);
    ASSERT_EQ(m->setupContext(f.rc, *nrc, 0.5f, 1), 1.0f);
    // Reflection about the normal (0, 0, 1) keeps x and negates z: at 30 degrees, (0.5, -0.866)
    // becomes (0.5, 0.866).
    EXPECT_NEAR(nrc->rayDir.x, incoming(30).x, 1e-6f);
    EXPECT_NEAR(nrc->rayDir.z, -incoming(30).z, 1e-6f);
    EXPECT_EQ(nrc->sampleProbability, SPECULAR_PROBABILITY);
    // Sample index 2 returns 0, so only one ray is ever traced.
    EXPECT_EQ(m->setupContext(f.rc, *nrc, 0.5f, 2), 0.0f);
}

TEST(MirrorModel, DisabledCases) {
    ShadingFixture f;
    f.rc.backSide = 1;
    // The last argument 0 makes the mirror single-sided, and backSide 1 puts the viewer behind it.
    MirrorBRDF* back = addMirror(f, Color(1.0f), Color(0.0f), 0);
    EXPECT_TRUE(back->disabled());
    EXPECT_EQ(back->getTransparencyColor(f.rc), Color(1.0f)); // a single-sided mirror seen from behind vanishes
    EXPECT_EQ(back->getSideBRDF(1), nullptr);
    f.rc.backSide = 0;
    // Together with the next mirror this pins the disabling threshold between an average colour of
    // 0.001 and 0.01.
    MirrorBRDF* dim = addMirror(f, Color(0.003f, 0.0f, 0.0f), Color(0.0f)); // average 0.001
    EXPECT_TRUE(dim->disabled());
    int id = 0;
    // A disabled mirror spawns no secondary context.
    EXPECT_EQ(dim->getNewContext(f.rc, id, 1), nullptr);
    EXPECT_FALSE(addMirror(f, Color(0.01f), Color(0.0f))->disabled());
}

// The critical angle for index 1.5 is asin(1/1.5) = 41.8 degrees. Leaving at 40 degrees gives sin
// 40 * 1.5 = 0.964, which still refracts. Leaving at 42.5 degrees gives 0.676 * 1.5 = 1.013, which
// cannot, so that case reflects totally.
TEST(GlassModel, RefractsEnteringAndReflectsTotallyInside) {
    struct Case {
        const char* name;
        float ior;       // as the closure hands it over (inverted for back-facing hits)
        float degrees;
        bool tir;
    };
    const Case cases[] = {
        {"entering glass", 1.5f, 40.0f, false},
        {"leaving below the critical angle", 1.0f / 1.5f, 40.0f, false},
        {"leaving beyond the critical angle", 1.0f / 1.5f, 42.5f, true},
    };
    for (const Case& c : cases) {
        ShadingFixture f;
        f.view(incoming(c.degrees), Vector(0, 0, 1));
        GlossyGlassBRDF* g = addGlass(f, c.ior);
        int id = 0;
        ZephraContext* nrc = g->getNewContext(f.rc, id, 1);
        ASSERT_NE(nrc, nullptr) << c.name;
        // totalInternalReflection is read only after getNewContext, which is the call expected to
        // have decided it.
        EXPECT_EQ(g->totalInternalReflection(), c.tir) << c.name;
        ASSERT_EQ(g->setupContext(f.rc, *nrc, 0.5f, 1), 1.0f);
        float sinIn = std::sin(c.degrees * 3.14159265f / 180.0f);
        if (c.tir) {
            // On total reflection the ray is mirrored upward, so its z equals the cosine of the
            // incidence angle.
            EXPECT_NEAR(nrc->rayDir.z, std::cos(c.degrees * 3.14159265f / 180.0f), 1e-5f) << c.name;
            EXPECT_EQ(g->getNumSamples(f.rc, 1), 0) << c.name;
        } else {
            // Snell's law on unit vectors: the tangential component equals the sine, divided by
            // the ratio of indices. Entering at 40 degrees, this gives 0.643 / 1.5 = 0.429.
            EXPECT_NEAR(nrc->rayDir.x, sinIn / c.ior, 1e-5f) << c.name;
            EXPECT_LT(nrc->rayDir.z, 0.0f) << c.name;
        }
        EXPECT_EQ(f.list->getVolume(f.rc), &f.pools.glassVolume());
        // Hands the slot back to the fixture's fixed pool of eight contexts.
        nrc->releaseContext();
    }
}

// The index recorded on the volumes overrides the 1.3 passed to setupModel. On entry it is taken
// from the hit volume. On a back-side hit with the glass open, it is inverted to 1/1.5.
TEST(GlassModel, IndexFromTheVolumesTheRayCrosses) {
    GlassVolumeIOR glass;
    glass.ior = 1.5f;
    // Entering from air: the medium behind the surface is the glass.
    ShadingFixture f;
    f.view(incoming(40), Vector(0, 0, 1));
    f.rc.hitVolume = &glass;
    GlossyGlassBRDF* g = addGlass(f, 1.3f);
    int id = 0;
    ZephraContext* nrc = g->getNewContext(f.rc, id, 1);
    ASSERT_NE(nrc, nullptr);
    // Like totalInternalReflection, ior() is read after getNewContext has run.
    EXPECT_FLOAT_EQ(g->ior(), 1.5f);
    EXPECT_NEAR(nrc->rayDir.x, std::sin(40 * 3.14159265f / 180) / 1.5f, 1e-5f);
    nrc->releaseContext();
    // Leaving the glass on a back-side hit (normals turned toward the viewer).
    ShadingFixture inside;
    inside.view(incoming(45), Vector(0, 0, 1));
    inside.rc.backSide = 1;
    inside.rc.openVolume(&glass, 1);
    GlossyGlassBRDF* out = addGlass(inside, 1.3f);
    EXPECT_NE(out->getNewContext(inside.rc, id, 1), nullptr);
    EXPECT_NEAR(out->ior(), 1.0f / 1.5f, 1e-6f);
    // Leaving at 45 degrees: sin 45 * 1.5 = 1.06, which is above 1.
    EXPECT_TRUE(out->totalInternalReflection()); // 45 degrees is past the critical 41.8
}

// On a shadow ray, the expected light response and transparency are each colour * (1 -
// transparency). For red this is 0.2 * 0.9 = 0.18, for green 0.6 * 0.9 = 0.54, and for blue 1.0 *
// 0.9 = 0.9.
TEST(GlassModel, ShadowsThroughGlassTakeItsColour) {
    ShadingFixture f;
    f.rc.rayFlags = RAY_SHADOW;
    f.rc.rayDepth = 1;
    f.acquire();
    ClosureParams p = f.params(Color(0.2f, 0.6f, 1.0f));
    p.transparency = Color(0.1f);
    GlossyGlassBRDF::setupModel(f.pools, p, 1.0f, 1.5f, 4, Color(1.0f));
    BRDFSampler* g = f.list->entry(0).bsdf->getSideBRDF(0);
    Color light(1.0f);
    g->getLightResponse(light);
    EXPECT_NEAR(light.r, 0.18f, 1e-6f);
    EXPECT_NEAR(light.g, 0.54f, 1e-6f);
    EXPECT_NEAR(g->getTransparencyColor(f.rc).b, 0.9f, 1e-6f);
    // No model is set up for the back side.
    EXPECT_EQ(f.list->entry(0).bsdf->getSideBRDF(1), nullptr);
}

// With glossiness below 1, the model is expected to ask for 16 samples. All 64 stratified draws
// that it accepts must refract below the surface as unit, glossy-flagged rays.
TEST(GlassModel, GlossyRefractionStaysOnTheFarSide) {
    ShadingFixture f;
    f.view(incoming(30), Vector(0, 0, 1));
    GlossyGlassBRDF* g = addGlass(f, 1.5f, 0.8f);
    int id = 0;
    ZephraContext* nrc = g->getNewContext(f.rc, id, 1);
    ASSERT_NE(nrc, nullptr);
    EXPECT_EQ(g->getNumSamples(f.rc, 1), 16);
    for (int i = 0; i < 64; ++i) {
        nrc->sampleSeed = i;
        // A zero return means no ray for this draw, so that draw is skipped rather than checked.
        if (g->setupContext(f.rc, *nrc, (i + 0.5f) / 64, 1) == 0.0f) continue;
        EXPECT_LT(nrc->rayDir.z, 0.0f);
        EXPECT_NEAR(nrc->rayDir.length(), 1.0f, 1e-5f);
        EXPECT_TRUE(nrc->rayFlags & RAY_GLOSSY);
    }
}

namespace {
// The fixture's sequence hands this out for EXT_EMISSION_SUPPRESSION; each case sets its
// suppressEmission flag.
struct Suppression : EmissionSuppressionInterface {};
} // namespace

// In each row, selfIllumination is what getSelfIllumination should return and traced is what
// traceForward should write. The two differ only for back emission on a single-sided light seen
// from behind: it traces 1 but reports no self-illumination.
TEST(LightModel, EmissionRules) {
    struct Case {
        const char* name;
        uint32_t rayFlags;
        int isLight, backSide, doubleSided, backEmission, suppressed;
        float selfIllumination, traced;
    };
    const Case cases[] = {
        {"front", 0, 0, 0, 1, 0, 0, 1, 1},
        {"emission on a diffuse ray is dark", RAY_GI, 0, 0, 1, 0, 0, 0, 0},
        {"a light on a diffuse ray emits", RAY_GI, 1, 0, 1, 0, 0, 1, 1},
        {"single-sided from behind", 0, 1, 1, 0, 0, 0, 0, 0},
        {"single-sided from behind with back emission", 0, 1, 1, 0, 1, 0, 0, 1},
        {"suppressed by the renderer", 0, 1, 0, 1, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        ShadingFixture f;
        Suppression suppression;
        suppression.suppressEmission = c.suppressed;
        f.sequence.suppression = &suppression;
        f.rc.rayFlags = c.rayFlags;
        f.rc.backSide = c.backSide;
        ChannelBuffer channels;
        // Captures channel writes, so the self-illumination channel can be checked against the
        // traced colour.
        f.rc.channelWriter = &channels;
        f.acquire();
        ClosureParams p = f.params(Color(1.0f));
        p.double_sided = c.doubleSided;
        LightBSDF::setupModel(f.pools, p, c.backEmission, c.isLight, Color(1.0f));
        auto* l = last<LightBSDF>(f);
        EXPECT_EQ(l->getSelfIllumination(f.rc).r, c.selfIllumination) << c.name;
        l->traceForward(f.rc, 1);
        EXPECT_EQ(f.rc.result.color.r, c.traced) << c.name;
        EXPECT_EQ(channels.value(CHANNEL_SELF_ILLUMINATION).r, c.traced) << c.name;
    }
}

// A light of colour 2 with transparency 0.5 is expected to write alpha 0.5, answer lights with
// black, and halve the light passing through. Under RAY_LIGHT_OPAQUE it becomes fully opaque.
TEST(LightModel, HalfTransparentLightHalvesWhatPasses) {
    ShadingFixture f;
    f.acquire();
    ClosureParams p = f.params(Color(2.0f));
    p.transparency = Color(0.5f);
    LightBSDF::setupModel(f.pools, p, 0, 1, Color(1.0f));
    BRDFSampler* l = f.list->entry(0).bsdf->getSideBRDF(0);
    l->traceForward(f.rc, 1);
    EXPECT_EQ(f.rc.result.alpha, Color(0.5f));
    Color light(1.0f);
    EXPECT_EQ(l->getLightResponse(light), Color());
    EXPECT_EQ(light, Color(0.5f));
    f.rc.rayFlags |= RAY_LIGHT_OPAQUE;
    EXPECT_EQ(l->getTransparencyColor(f.rc), Color());
}
