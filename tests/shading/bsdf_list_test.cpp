// The layered list: growth, transparency and opacity, the layer roulette of
// setupContext, tracing, volumes, and the pools behind it.
#include "counting_allocator.h"
#include "shading_fixture.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/render_channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <thread>

using namespace shading_test;

namespace {

void expectColor(const Color& c, float r, float g, float b, float tol = 1e-5f) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
}

// Sets the record transparency on the params before adding the diffuse model with the given
// weight.
void addDiffuse(ShadingFixture& f, const Color& color, const Color& transparency, const Color& weight) {
    ClosureParams p = f.params(color);
    p.transparency = transparency;
    MyDiffuseBRDF::setupModel(f.pools, p, 0.0f, weight);
}

} // namespace

TEST(BSDFList, EntryArrayGrowsInStepsOfHundredAndKeepsItsCapacity) {
    ShadingFixture f;
    GLSLBSDFList* list = f.acquire();
    ClosureParams p = f.params();
    for (int i = 0; i < 100; ++i) LightBSDF::setupModel(f.pools, p, 0, 1, Color(1.0f));
    // The first 100 entries fit in the initial capacity.
    EXPECT_EQ(list->capacity(), 100);
    LightBSDF::setupModel(f.pools, p, 0, 1, Color(1.0f));
    EXPECT_EQ(list->count(), 101);
    // The 101st entry grows the array by one step of 100.
    EXPECT_EQ(list->capacity(), 200);
    EXPECT_EQ(list->entry(0).kind, KIND_LIGHT); // copied over on growth
    f.release();
    // Release and acquire hand back the same list, emptied but with its capacity of 200 kept, so a
    // warm list does not reallocate.
    EXPECT_EQ(f.acquire(), list);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->capacity(), 200);
}

TEST(BSDFList, EntryRecordsTheClosure) {
    ShadingFixture f;
    GLSLBSDFList* list = f.acquire();
    addDiffuse(f, Color(0.5f, 0.4f, 0.3f), Color(0.25f, 0.5f, 1.5f), Color(0.5f));
    const ListEntry& e = list->entry(0);
    EXPECT_EQ(e.kind, KIND_DIFFUSE);
    EXPECT_EQ(e.brdf, nullptr); // until a side is asked for
    expectColor(e.color, 0.5f, 0.4f, 0.3f);
    // Opacity is one minus the record transparency, floored at zero: (0.25, 0.5, 1.5) gives (0.75,
    // 0.5, 0).
    expectColor(e.opacity, 0.75f, 0.5f, 0.0f);
    expectColor(e.weight, 0.5f, 0.5f, 0.5f);
    // The list keeps the raw transparency, including the 1.5 above one.
    expectColor(list->listTransparency(), 0.25f, 0.5f, 1.5f);
    EXPECT_EQ(list->components(), 1);
}

TEST(BSDFList, TransparencyAndOpacityRules) {
    struct Case {
        const char* name;
        Color weights[2];
        Color transparencies[2];
        int entries;
        bool explicitT;
        Color explicitColor;
        int isFinal;
        Color expected;
    };
    // In the weighted case the transparency is 0.5 × 1 + 0.5 × 0 = 0.5. In the missing-weight case
    // the weights sum to 0.6, and the missing 0.4 does not become transparency.
    const Case cases[] = {
        {"empty list is opaque", {}, {}, 0, false, {}, 1, Color(0.0f)},
        {"explicit final transparency wins", {}, {}, 0, true, Color(0.3f), 1, Color(0.3f)},
        {"missing weight counts as opaque", {Color(0.3f), Color(0.3f)}, {}, 2, false, {}, 1, Color(0.0f)},
        {"layer transparency shows", {Color(1.0f)}, {Color(0.5f)}, 1, false, {}, 1, Color(0.5f)},
        {"weighted transparent layers",
         {Color(0.5f), Color(0.5f)},
         {Color(1.0f), Color(0.0f)},
         2,
         false,
         {},
         1,
         Color(0.5f)},
        {"explicit non-final scales the opacity", {Color(1.0f)}, {}, 1, true, Color(0.25f), 0, Color(0.25f)},
    };
    for (const Case& c : cases) {
        ShadingFixture f;
        GLSLBSDFList* list = f.acquire();
        for (int i = 0; i < c.entries; ++i) addDiffuse(f, Color(0.8f), c.transparencies[i], c.weights[i]);
        if (c.explicitT) ShadingModelPools::setTransparency(*list, c.explicitColor, c.isFinal);
        // Every query in this suite is made only after getSideBRDF(0) has been called.
        list->getSideBRDF(0);
        Color t = list->getTransparencyColor(f.rc);
        EXPECT_NEAR(t.r, c.expected.r, 1e-6f) << c.name;
        Color alpha = list->getAlpha(f.rc, Color());
        // Alpha is always one minus the transparency.
        EXPECT_NEAR(alpha.r, 1.0f - c.expected.r, 1e-6f) << c.name;
    }
}

TEST(BSDFList, EmptyListRepliesBlackAndPassesLightThroughItsTransparency) {
    ShadingFixture f;
    GLSLBSDFList* list = f.acquire();
    ShadingModelPools::setTransparency(*list, Color(0.5f, 0.25f, 1.0f), 1);
    list->getSideBRDF(0);
    Color light(1.0f), orig(2.0f);
    // With no layers, evaluate returns black and scales both light and orig by the list
    // transparency in place: 1 becomes (0.5, 0.25, 1) and 2 becomes (1, 0.5, 2).
    expectColor(list->evaluate(f.rc, Vector(0, 0, 1), light, orig, 1.0f, 3), 0, 0, 0);
    expectColor(light, 0.5f, 0.25f, 1.0f);
    expectColor(orig, 1.0f, 0.5f, 2.0f);
    ZephraContext nrc;
    // An empty list has no layer to sample, so setupContext returns 0 and no new context is made.
    EXPECT_EQ(list->setupContext(f.rc, nrc, 0.5f, 1), 0.0f);
    int id = 0;
    EXPECT_EQ(list->getNewContext(f.rc, id, 1), nullptr);
}

// What a list hands on of a light after its models answered: each part of
// the light once, never more than arrived.
TEST(BSDFList, PassesEachPartOfTheLightOnce) {
    // Head-on reflectance is ((1.5 − 1) / (1.5 + 1))² = 0.2² = 0.04.
    const float F = 0.04f; // a dielectric of index 1.5 seen head on
    struct Case {
        const char* name;
        void (*build)(ShadingFixture&, float F);
        bool shadowRay;
        Color passed;
    };
    const Case cases[] = {
        {.name = "a lone Fresnel mirror passes what it does not reflect",
         .build = [](ShadingFixture& f, float F) {
             ClosureParams p = f.params();
             p.transparency = Color(1 - F);
             MirrorBRDF::setupModel(f.pools, p, Color(1.0f));
         },
         .shadowRay = false, .passed = Color(1 - F)},
        {.name = "an opaque diffuse passes nothing",
         .build = [](ShadingFixture& f, float) { addDiffuse(f, Color(0.5f), Color(0.0f), Color(0.5f)); },
         .shadowRay = false, .passed = Color(0.0f)},
        {.name = "a shadow through glass takes the glass colour",
         .build = [](ShadingFixture& f, float F) {
             ClosureParams p = f.params(Color(1, 0.5f, 0.25f));
             p.transparency = Color(F);
             GlossyGlassBRDF::setupModel(f.pools, p, 1.0f, 1.5f, 8, p.color);
             p.color = Color(F);
             p.transparency = Color(0.0f);
             MirrorBRDF::setupModel(f.pools, p, p.color);
         },
         .shadowRay = true, .passed = Color(1 - F, 0.5f * (1 - F), 0.25f * (1 - F))},
        {.name = "two see-through layers pass no more than arrived",
         .build = [](ShadingFixture& f, float) {
             ClosureParams p = f.params();
             p.transparency = Color(0.7f);
             MirrorBRDF::setupModel(f.pools, p, Color(1.0f));
             MirrorBRDF::setupModel(f.pools, p, Color(1.0f));
         },
         .shadowRay = false, .passed = Color(1.0f)},
        {.name = "half transparent over half diffuse",
         .build = [](ShadingFixture& f, float) {
             ShadingModelPools::setTransparency(*f.list, Color(0.5f), 1);
             addDiffuse(f, Color(0.5f), Color(0.0f), Color(0.5f));
         },
         .shadowRay = false, .passed = Color(0.5f)},
    };
    for (const Case& c : cases) {
        ShadingFixture f;
        if (c.shadowRay) {
            // Shadow rays are only tested at depth 1 as the glass case, and their evaluate result
            // is not checked.
            f.rc.rayFlags = RAY_SHADOW;
            f.rc.rayDepth = 1;
        }
        GLSLBSDFList* list = f.acquire();
        c.build(f, F);
        list->getSideBRDF(0);
        Color light(1.0f);
        // getLightResponse scales the light in place.
        list->getLightResponse(light);
        expectColor(light, c.passed.r, c.passed.g, c.passed.b);
        Color l2(2.0f), orig(2.0f);
        list->evaluate(f.rc, Vector(0, 0, 1), l2, orig, 1.0f, 3);
        // Light of 2 through evaluate must scale by the same factor, giving twice the passed
        // colour.
        if (!c.shadowRay) expectColor(l2, 2 * c.passed.r, 2 * c.passed.g, 2 * c.passed.b);
    }
}

TEST(BSDFList, RouletteChoosesLayersByEffectiveOpacity) {
    ShadingFixture f;
    GLSLBSDFList* list = f.acquire();
    // First layer: record transparency 0.6, so opacity 0.4 and model
    // transparency 0.6: w = 0.16, chosen with p = 0.16 / (0.84 + 0.16).
    addDiffuse(f, Color(1, 0, 0), Color(0.6f), Color(1.0f));
    addDiffuse(f, Color(0, 1, 0), Color(0.0f), Color(1.0f));
    list->getSideBRDF(0);
    const float p = 0.16f;
    int first = 0;
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        // The draws are stratified at bin centres. uc below p picks the first layer, and the same
        // number, rescaled, then drives that layer's direction.
        float uc = (i + 0.5f) / n;
        ZephraContext nrc = f.rc;
        nrc.sampleSeed = i;
        nrc.rayWeight = Color(1.0f);
        // setupContext returns 1 whenever a layer was chosen.
        ASSERT_EQ(list->setupContext(f.rc, nrc, uc, 1), 1.0f);
        // The cosine-weighted draw has cos(theta) = sqrt(u) of the number it saw.
        float seen = nrc.rayDir.z * nrc.rayDir.z;
        // Only the first layer is red, so a red ray weight identifies it.
        if (nrc.rayWeight.r > 0.0f) {
            ++first;
            EXPECT_NEAR(seen, uc / p, 1e-4f);
            // colour (0.4, 0, 0) x opacity 0.4 / p
            expectColor(nrc.rayWeight, 0.4f * 0.4f / p, 0, 0, 1e-4f);
        } else {
            EXPECT_NEAR(seen, (uc - p) / (1 - p), 1e-4f);
            // A = (1 - w) / (1 - p) = 1 for this pair; opacity 1, p 1.
            expectColor(nrc.rayWeight, 0, 1, 0, 1e-4f);
        }
    }
    // (i + 0.5) / 1000 < 0.16 holds for i = 0 through 159, which is exactly 160 picks.
    EXPECT_EQ(first, int(p * n));
}

// With render channels, each layer's share reaches the renderer's writer
// and the writer is the renderer's again afterwards.
TEST(BSDFList, TraceForwardSumsLayersAndKeepsTheListTransparency) {
    for (const bool withChannels : {false, true}) {
        ShadingFixture f;
        f.lighting.diffuse = Color(2.0f);
        ChannelBuffer channels;
        if (withChannels) f.rc.channelWriter = &channels;
        GLSLBSDFList* list = f.acquire();
        addDiffuse(f, Color(0.25f, 0, 0), Color(0.0f), Color(0.5f));
        addDiffuse(f, Color(0, 0.25f, 0), Color(0.0f), Color(0.5f));
        list->getSideBRDF(0);
        list->traceForward(f.rc, 1);
        // Each layer adds only to its own channel, giving 0.5 in red and 0.5 in green.
        expectColor(f.rc.result.color, 0.5f, 0.5f, 0);
        expectColor(f.rc.result.transparency, 0, 0, 0);
        expectColor(f.rc.result.alpha, 1, 1, 1);
        // traceForward may route layers through the writer, but it must leave the context's writer
        // pointer as it found it, including null.
        EXPECT_EQ(f.rc.channelWriter, withChannels ? &channels : nullptr);
        // The lighting channel must receive the same sum as the colour.
        if (withChannels) expectColor(channels.value(CHANNEL_LIGHTING), 0.5f, 0.5f, 0);
    }
}

TEST(BSDFList, RefractingListSeenFromTheBackIsClear) {
    ShadingFixture f;
    GLSLBSDFList* list = f.acquire();
    GlossyGlassBRDF::setupModel(f.pools, f.params(), 1.0f, 1.5f, 8, Color(1.0f));
    // A glass-only list reports the pools' shared glass volume, with the glass IOR of 1.5.
    EXPECT_EQ(list->getVolume(f.rc), &f.pools.glassVolume());
    EXPECT_FLOAT_EQ(f.pools.glassVolume().getIOR(), 1.5f);
    // From the back, the list answers for itself.
    EXPECT_EQ(list->getSideBRDF(1), list);
    // The colour is preset to 5 so the test can see that traceForward overwrites it with black and
    // full transparency.
    f.rc.result.color = Color(5.0f);
    list->traceForward(f.rc, 1);
    expectColor(f.rc.result.color, 0, 0, 0);
    expectColor(f.rc.result.transparency, 1, 1, 1);
}

TEST(BSDFList, VolumeFollowsTheComponents) {
    ShadingFixture f;
    GLSLBSDFList* list = f.acquire();
    addDiffuse(f, Color(0.5f), Color(0.0f), Color(1.0f));
    EXPECT_EQ(list->getVolume(f.rc), nullptr);
    GlossyGlassBRDF::setupModel(f.pools, f.params(), 1.0f, 1.5f, 8, Color(1.0f));
    GLSLFastSSS2BSDF::setupModel(f.pools, f.params(), 0.5f, 0.0f, Color(0.8f), Color(0.8f), 0, 0, Color(1.0f));
    // With glass and subsurface both present, the subsurface volume is returned.
    EXPECT_EQ(list->getVolume(f.rc), &f.pools.subsurfaceVolume());
}

TEST(ShadingModelPools, ReleasedModelsGoBackToTheirOwnPools) {
    ShadingFixture f;
    GLSLBSDFList* list = f.acquire();
    addDiffuse(f, Color(0.5f), Color(0.0f), Color(1.0f));
    PhongBSDF::setupModel(f.pools, f.params(), Color(1.0f));
    addDiffuse(f, Color(0.5f), Color(0.0f), Color(1.0f));
    BSDFSampler* firstDiffuse = list->entry(0).bsdf;
    BSDFSampler* phong = list->entry(1).bsdf;
    BSDFSampler* lastDiffuse = list->entry(2).bsdf;
    // Each model kind keeps its own live count, per thread slot: here two diffuse models are live
    // in slot 0.
    EXPECT_EQ(f.pools.pool<MyDiffuseBRDF>().slot(0)->live, 2);
    f.release();
    EXPECT_EQ(f.pools.pool<MyDiffuseBRDF>().slot(0)->live, 0);
    EXPECT_EQ(f.pools.pool<PhongBSDF>().slot(0)->live, 0);
    EXPECT_EQ(f.pools.pool<GLSLBSDFList>().slot(0)->live, 0);
    // Most recently released first, each kind from its own free list.
    EXPECT_EQ(f.acquire(), list);
    PhongBSDF::setupModel(f.pools, f.params(), Color(1.0f));
    addDiffuse(f, Color(0.5f), Color(0.0f), Color(1.0f));
    addDiffuse(f, Color(0.5f), Color(0.0f), Color(1.0f));
    EXPECT_EQ(list->entry(0).bsdf, phong);
    // Free lists are last in, first out: the diffuse released last is reused first, and the Phong
    // comes from its own list.
    EXPECT_EQ(list->entry(1).bsdf, lastDiffuse);
    EXPECT_EQ(f.list->entry(2).bsdf, firstDiffuse);
    f.pools.releaseList(f.rc, nullptr); // ignored
}

TEST(ShadingModelPools, UninitialisedPoolsGiveNoList) {
    ShadingFixture f;
    f.pools.clearPools();
    // After clearPools no list can be acquired.
    EXPECT_EQ(f.pools.acquireList(f.rc), nullptr);
    f.pools.initPools(2, 5);
    f.threadData.index = 1;
    // initPools(2, 5) makes thread slots 0 and 1 and sets a maximum depth of 5.
    EXPECT_NE(f.pools.acquireList(f.rc), nullptr);
    EXPECT_EQ(f.pools.maxDepth(), 5);
    f.threadData.index = 2;
    // Index 2 lies outside the two slots, so no list is given.
    EXPECT_EQ(f.pools.acquireList(f.rc), nullptr);
}

TEST(ShadingModelPools, ShadingPointsAllocateNothingOnceWarm) {
    ShadingFixture f;
    auto shadePoint = [&] {
        f.acquire();
        for (int i = 0; i < 3; ++i) {
            addDiffuse(f, Color(0.5f), Color(0.0f), Color(0.2f));
            PhongBSDF::setupModel(f.pools, f.params(), Color(0.2f));
            GGXBSDF::setupModel(f.pools, f.params(), Color(0.2f));
            MirrorBRDF::setupModel(f.pools, f.params(), Color(0.2f));
            MaxHairBSDF::setupModel(f.pools, f.params(), HairColors{}, HairOptions{}, Color(0.2f));
        }
        f.list->getSideBRDF(0);
        f.release();
    };
    // Three warm-up points let the list and every pool reach the size one point needs: fifteen
    // entries of five kinds.
    for (int i = 0; i < 3; ++i) shadePoint();
    long before = counting_allocator::allocations.load();
    for (int i = 0; i < 2000; ++i) shadePoint();
    // Once warm, 2000 more shading points must make no heap allocations at all.
    EXPECT_EQ(counting_allocator::allocations.load() - before, 0);
}

TEST(ShadingModelPools, ThreadsShadeConcurrentlyFromTheirOwnSlots) {
    ShadingModelPools pools;
    // Two thread slots; this test never reads maxDepth, so the -1 is only passed through.
    pools.initPools(2, -1);
    auto shade = [&pools](int thread, std::set<const void*>& seen) {
        ThreadData td;
        // Each thread shades with its own index, and so from its own slot.
        td.index = thread;
        ZephraContext rc;
        rc.init(nullptr, &td);
        rc.normal = rc.gnormal = Vector(0, 0, 1);
        rc.rayDir = Vector(0, 0, -1);
        for (int i = 0; i < 5000; ++i) {
            GLSLBSDFList* list = pools.acquireList(rc);
            ClosureParams p;
            p.context = &rc;
            p.list = list;
            p.normal = rc.normal;
            MyDiffuseBRDF::setupModel(pools, p, 0.0f, Color(0.5f));
            GGXBSDF::setupModel(pools, p, Color(0.5f));
            seen.insert(list);
            seen.insert(list->entry(0).bsdf);
            seen.insert(list->entry(1).bsdf);
            pools.releaseList(rc, list);
        }
    };
    std::set<const void*> seen0, seen1;
    std::thread other(shade, 1, std::ref(seen1));
    shade(0, seen0);
    other.join();
    // No list or model address may appear in both threads.
    for (const void* object : seen0) EXPECT_EQ(seen1.count(object), 0u);
    // Every acquire–release cycle reuses the same three objects: one list, one diffuse model and
    // one GGX model.
    EXPECT_EQ(seen0.size(), 3u); // one list and one model of each kind, reused
    EXPECT_EQ(pools.pool<GGXBSDF>().slot(0)->live, 0);
    EXPECT_EQ(pools.pool<GGXBSDF>().slot(1)->live, 0);
}

TEST(BSDFList, DiffuseNormalIsTheColourWeightedMeanOrTheContextNormal) {
    ShadingFixture f;
    GLSLBSDFList* list = f.acquire();
    ClosureParams tilted = f.params(Color(0.2f, 0.6f, 0.1f));
    tilted.normal = Vector(1, 0, 0);
    MyDiffuseBRDF::setupModel(f.pools, tilted, 0.0f, Color(1.0f));
    ClosureParams up = f.params(Color(0.2f));
    MyDiffuseBRDF::setupModel(f.pools, up, 0.0f, Color(1.0f));
    // Each normal is weighted by its colour's largest channel, 0.6 for the tilted one and 0.2 for
    // the upright one, so the sum (0.6, 0, 0.2) normalises by √0.4.
    Vector n = list->getDiffuseNormal(f.rc); // (0.6, 0, 0.2) normalised
    EXPECT_NEAR(n.x, 0.6f / std::sqrt(0.4f), 1e-5f);
    EXPECT_NEAR(n.z, 0.2f / std::sqrt(0.4f), 1e-5f);
    // Opposite normals of equal weight cancel: the context's normal is used.
    f.release();
    list = f.acquire();
    ClosureParams down = f.params(Color(0.5f));
    down.normal = Vector(0, 0, -1);
    MyDiffuseBRDF::setupModel(f.pools, down, 0.0f, Color(1.0f));
    MyDiffuseBRDF::setupModel(f.pools, f.params(Color(0.5f)), 0.0f, Color(1.0f));
    f.rc.normal = Vector(0, 2, 0);
    // The context normal (0, 2, 0) is returned normalised.
    EXPECT_EQ(list->getDiffuseNormal(f.rc), Vector(0, 1, 0));
}
