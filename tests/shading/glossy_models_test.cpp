// The glossy reflection models: lobe parameters, mirror limits, layer rules,
// anisotropy frames and the depth limit.
#include "shading_fixture.h"

#include "platform/renderer/plugin_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

using namespace shading_test;

namespace {

using ModelSetup = std::function<void(ShadingModelPools&, const ClosureParams&, const Color&)>;

// Pairs a name with its setup function. The name labels failure messages and lets a test skip a
// model.
struct GlossyKind {
    std::string name;
    ModelSetup setup;
};

// The five glossy models that the looping tests run over.
const GlossyKind kAllGlossy[] = {
    {"phong", PhongBSDF::setupModel},
    {"blinn", BlinnBSDF::setupModel},
    {"ward", WardBSDF::setupModel},
    {"cook-torrance", CookTorranceBSDF::setupModel},
    {"ggx", GGXBSDF::setupModel},
};

// Sets highlight and reflection glossiness to the same value before the optional adjust, so a test
// can override either one. Acquires the list on first use and returns the entry setup just
// appended.
GlossyBSDFBase* addGlossy(ShadingFixture& f, const ModelSetup& setup, float glossiness,
                          const std::function<void(ClosureParams&)>& adjust = {}) {
    if (!f.list) f.acquire();
    ClosureParams p = f.params();
    p.highlight_glossiness = p.reflection_glossiness = glossiness;
    if (adjust) adjust(p);
    setup(f.pools, p, Color(1.0f));
    return static_cast<GlossyBSDFBase*>(f.list->entry(f.list->count() - 1).bsdf);
}

// Evaluates with both flags and a light probability of 1e18, so the reply carries no
// light-sampling weight.
Color reply(BRDFSampler& m, const ZephraContext& rc, const Vector& l) {
    Color light(1.0f), orig(1.0f);
    return m.evaluate(rc, normalize(l), light, orig, 1e18f, EVAL_DIFFUSE | EVAL_GLOSSY);
}

} // namespace

TEST(GlossyModels, LobeParametersFromGlossiness) {
    ShadingFixture f;
    // Phong and Blinn map glossiness 0.5 to the exponent 10.3137. Ward and Cook-Torrance map 0.7
    // to (1 - 0.7)^2 = 0.09. GGX maps 0.5 to (1 - 0.5)^2 = 0.25, and glossiness 0.001 stops at
    // roughness 0.995, giving 0.995^2 = 0.990025.
    EXPECT_NEAR(addGlossy(f, PhongBSDF::setupModel, 0.5f)->highlightParam(), 10.3137f, 1e-3f);
    EXPECT_NEAR(addGlossy(f, BlinnBSDF::setupModel, 0.5f)->reflectionParam(), 10.3137f, 1e-3f);
    EXPECT_NEAR(addGlossy(f, WardBSDF::setupModel, 0.7f)->reflectionParam(), 0.09f, 1e-6f);
    EXPECT_NEAR(addGlossy(f, CookTorranceBSDF::setupModel, 0.7f)->highlightParam(), 0.09f, 1e-6f);
    EXPECT_NEAR(addGlossy(f, GGXBSDF::setupModel, 0.001f)->reflectionParam(), 0.990025f, 1e-6f);
    EXPECT_NEAR(addGlossy(f, GGXBSDF::setupModel, 0.5f)->reflectionParam(), 0.25f, 1e-6f);
}

// Glossiness 1 turns Phong and Blinn into mirrors: nothing to evaluate, no samples, and one
// context along the exact reflection carrying SPECULAR_PROBABILITY. The view (1, 0, -1)/sqrt2
// mirrors about z to (sqrt0.5, 0, sqrt0.5).
TEST(GlossyModels, FullGlossinessMakesPhongAndBlinnMirrors) {
    for (ModelSetup setup : {ModelSetup(PhongBSDF::setupModel), ModelSetup(BlinnBSDF::setupModel)}) {
        ShadingFixture f;
        f.view(normalize(Vector(1, 0, -1)), Vector(0, 0, 1));
        GlossyBSDFBase* m = addGlossy(f, setup, 1.0f);
        m->getSideBRDF(0);
        EXPECT_EQ(reply(*m, f.rc, Vector(-1, 0, 1)), Color());
        EXPECT_EQ(m->getNumSamples(f.rc, 1), 0);
        int id = 0;
        ZephraContext* nrc = m->getNewContext(f.rc, id, 1);
        ASSERT_NE(nrc, nullptr);
        ASSERT_EQ(m->setupContext(f.rc, *nrc, 0.3f, 1), 1.0f);
        EXPECT_EQ(nrc->sampleProbability, SPECULAR_PROBABILITY);
        EXPECT_NEAR(nrc->rayDir.x, std::sqrt(0.5f), 1e-6f);
        EXPECT_NEAR(nrc->rayDir.z, std::sqrt(0.5f), 1e-6f);
    }
}

// Anisotropy -1 sets both lobe parameters to -1, the same value phongExponent returns for
// glossiness near 1. Phong is left out of this check.
TEST(GlossyModels, FullAnisotropyMakesMicrofacetModelsMirrors) {
    for (const GlossyKind& k : kAllGlossy) {
        if (k.name == "phong") continue;
        ShadingFixture f;
        GlossyBSDFBase* m = addGlossy(f, k.setup, 0.5f, [](ClosureParams& p) { p.anisotropy = -1.0f; });
        EXPECT_EQ(m->reflectionParam(), -1.0f) << k.name;
        EXPECT_EQ(m->highlightParam(), -1.0f) << k.name;
    }
}

TEST(GlossyModels, GgxHighlightAtTheMirrorDirection) {
    // Normal incidence, half vector along N: D = 1 / (pi A), both masking
    // terms 1, value 2pi D / 4 = 1 / (2A); the reply is half of it.
    ShadingFixture f;
    GlossyBSDFBase* m = addGlossy(f, GGXBSDF::setupModel, 0.5f);
    m->getSideBRDF(0);
    // A is the GGX parameter 0.25 squared, which is 0.0625, so the expected reply is 0.5 / 0.125 =
    // 4.
    const float A = 0.25f * 0.25f;
    EXPECT_NEAR(reply(*m, f.rc, Vector(0, 0, 1)).r, 0.5f / (2 * A), 1e-3f);
}

// With trace_reflections 0, the layer is fully transparent and spawns no context. Even so, the
// highlight near the mirror direction (-0.3, 0, 1) stays positive.
TEST(GlossyModels, UntracedReflectionsMakeTheLayerTransparentButKeepHighlights) {
    for (const GlossyKind& k : kAllGlossy) {
        ShadingFixture f;
        f.view(normalize(Vector(0.3f, 0, -1)), Vector(0, 0, 1));
        GlossyBSDFBase* m = addGlossy(f, k.setup, 0.5f, [](ClosureParams& p) { p.trace_reflections = 0; });
        m->getSideBRDF(0);
        EXPECT_EQ(m->getTransparencyColor(f.rc), Color(1.0f)) << k.name;
        int id = 0;
        EXPECT_EQ(m->getNewContext(f.rc, id, 1), nullptr) << k.name;
        EXPECT_GT(reply(*m, f.rc, Vector(-0.3f, 0, 1)).r, 0.0f) << k.name;
    }
}

TEST(GlossyModels, SingleSidedModelsGiveNothingForTheBack) {
    for (const GlossyKind& k : kAllGlossy) {
        ShadingFixture f;
        f.rc.backSide = 1;
        // On the back side of a single-sided closure there is no back model, and reflections are
        // reported disabled.
        GlossyBSDFBase* m = addGlossy(f, k.setup, 0.5f, [](ClosureParams& p) { p.double_sided = 0; });
        EXPECT_EQ(m->getSideBRDF(1), nullptr) << k.name;
        EXPECT_TRUE(m->reflectionsDisabled()) << k.name;
    }
}

TEST(GlossyModels, DepthLimitGivesBlackAndKeepsTransparency) {
    for (const GlossyKind& k : kAllGlossy) {
        ShadingFixture f;
        // With the pools reinitialised by initPools(1, 2) and a ray already at depth 2, every
        // model reports reflections disabled.
        f.pools.initPools(1, 2);
        f.rc.rayDepth = 2;
        GlossyBSDFBase* m = addGlossy(f, k.setup, 0.5f, [](ClosureParams& p) { p.transparency = Color(0.25f); });
        EXPECT_TRUE(m->reflectionsDisabled()) << k.name;
        // The colour is preset to 7 so the check proves traceForward writes black rather than
        // leaving the colour alone. Alpha is 1 - 0.25.
        f.rc.result.color = Color(7.0f);
        m->traceForward(f.rc, 1);
        EXPECT_EQ(f.rc.result.color, Color()) << k.name;
        EXPECT_EQ(f.rc.result.transparency, Color(0.25f)) << k.name;
        EXPECT_EQ(f.rc.result.alpha, Color(0.75f)) << k.name;
    }
}

namespace {
// A texture space whose u axis runs along world y.
class RotatedTextureSpace : public UVWGenInterface {
public:
    // Only the tangent frame matters here. UVW and its derivatives are zero and always reported
    // ok.
    int getInterfaceID() const override { return EXT_UVWGEN; }
    const char* getInterfaceName() const override { return "EXT_UVWGEN"; }
    Vector getUVW(const ZephraContext&, bool& ok) override { return ok = true, Vector(); }
    Vector getDUVW(const ZephraContext&, bool& ok) override { return ok = true, Vector(); }
    Transform getTangentFrame(const ZephraContext& rc, bool& ok) override {
        // Records whether the caller set RAY_TANGENT_QUERY during the query. The test also checks
        // the flag is cleared again afterwards.
        sawQueryFlag = (rc.rayFlags & RAY_TANGENT_QUERY) != 0;
        ok = true;
        Transform t; // world -> texture: x goes to v, y to u
        t.m.rows[0] = Vector(0, 1, 0);
        t.m.rows[1] = Vector(1, 0, 0);
        t.m.rows[2] = Vector(0, 0, 1);
        return t;
    }
    // Read by the test after the model's setup has run.
    bool sawQueryFlag = false;
};
} // namespace

// The frame comes from the closure tangent or, when a tangent source is given, from that source's
// tangent frame. Anisotropy 0.5 stretches u by 1 / (1 - 0.5) = 2 and scales v by 1 - 0.5 = 0.5.
TEST(GlossyModels, AnisotropyFollowsTheTangentSourceOrTheClosureTangent) {
    ShadingFixture f;
    RotatedTextureSpace space;
    auto* fromTangent = static_cast<MicrofacetBSDF*>(addGlossy(f, WardBSDF::setupModel, 0.5f, [](ClosureParams& p) {
        p.anisotropy = 0.5f;
        p.tangent = Vector(1, 0, 0);
    }));
    // u = T x N = (1,0,0) x (0,0,1) = (0,-1,0), stretched by 1 / (1 - 0.5).
    EXPECT_NEAR(fromTangent->frame().u.y, -2.0f, 1e-6f);
    // With tangent (1, 0, 0) and normal (0, 0, 1), v lies along x, scaled by 0.5.
    EXPECT_NEAR(fromTangent->frame().v.x, 0.5f, 1e-6f);
    auto* fromSpace = static_cast<MicrofacetBSDF*>(addGlossy(f, WardBSDF::setupModel, 0.5f, [&](ClosureParams& p) {
        p.anisotropy = 0.5f;
        p.tangentSource = &space;
    }));
    EXPECT_TRUE(space.sawQueryFlag);
    // The query flag is set only for the duration of the tangent query and removed from the
    // caller's context afterwards.
    EXPECT_EQ(f.rc.rayFlags & RAY_TANGENT_QUERY, 0u);
    // Texture u runs along world y: u = y x N = (1, 0, 0).
    EXPECT_NEAR(fromSpace->frame().u.x, 2.0f, 1e-6f);
    auto* rotated = static_cast<MicrofacetBSDF*>(addGlossy(f, WardBSDF::setupModel, 0.5f, [](ClosureParams& p) {
        p.anisotropy = -0.5f;
        p.tangent = Vector(1, 0, 0);
        p.aniso_rotation = std::numbers::pi_v<float> / 2;
    }));
    // A quarter turn takes u to v's place; negative anisotropy stretches v.
    EXPECT_NEAR(rotated->frame().u.x, -0.5f, 1e-5f);
    EXPECT_NEAR(rotated->frame().v.y, -2.0f, 1e-5f);
}
