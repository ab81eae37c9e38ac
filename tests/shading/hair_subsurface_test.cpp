// The hair and subsurface models: where their lobes lie, what their colours
// do, and how they pass light.
#include "furnace.h"
#include "shading_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shading_test;

namespace {

constexpr float kPi = 3.14159265f;

MaxHairBSDF* addHair(ShadingFixture& f, const HairColors& colors, const HairOptions& options) {
    if (!f.list) f.acquire();
    MaxHairBSDF::setupModel(f.pools, f.params(), colors, options, Color(1.0f));
    return static_cast<MaxHairBSDF*>(f.list->entry(f.list->count() - 1).bsdf);
}

// Fibre along x; viewer in the x-z plane, 20 degrees toward the tip.
struct HairView {
    ShadingFixture f;
    HairColors colors;
    HairOptions options;
    HairView() {
        f.view(Vector(-std::sin(0.35f), 0, -std::cos(0.35f)), Vector(0, 0, 1));
        colors.direction = Vector(1, 0, 0);
        options.diffuse = options.primarySpecular = options.secondarySpecular = Color(0.0f);
        options.secondaryFromTransmission = 0;
    }
    // The sine of the angle to the fibre's normal plane where the lobe peaks,
    // scanning directions on the viewer's side (phi = 0) or opposite (phi = pi).
    float peak(MaxHairBSDF& m, float phi = 0) const {
        float best = -1, bestValue = -1;
        for (int i = 0; i <= 2000; ++i) {
            float u = -1 + 2 * i / 2000.0f;
            float r = std::sqrt(1 - u * u);
            Vector l(u, 0, r * std::cos(phi));
            float v = m.glossyValue(l).g;
            if (v > bestValue) bestValue = v, best = u;
        }
        return best;
    }
};

} // namespace

TEST(HairModel, HighlightsSitAroundTheMirrorCone) {
    // The viewer direction has sin = T . V = sin(0.35); the mirror cone lies at -sin(0.35).
    const float mirror = -std::sin(0.35f);
    HairView primary;
    primary.options.primarySpecular = Color(0.5f);
    float p = primary.peak(*addHair(primary.f, primary.colors, primary.options));
    EXPECT_NEAR(p, std::sin(-0.35f - 2 * 0.0524f), 0.01f);
    HairView secondary;
    secondary.options.secondarySpecular = Color(0.5f);
    float s = secondary.peak(*addHair(secondary.f, secondary.colors, secondary.options));
    EXPECT_NEAR(s, std::sin(-0.35f + 3 * 0.0524f), 0.01f);
    EXPECT_LT(p, mirror);
    EXPECT_GT(s, mirror);
}

TEST(HairModel, TransmissionScattersForward) {
    HairView v;
    v.colors.transmission = Color(0.5f);
    MaxHairBSDF* m = addHair(v.f, v.colors, v.options);
    float u = -std::sin(0.35f), r = std::cos(0.35f);
    float behind = m->glossyValue(Vector(u, 0, -r)).r;   // light from behind the fibre
    float front = m->glossyValue(Vector(u, 0, r)).r;     // light from the viewer's side
    EXPECT_GT(behind, 20 * front);
}

TEST(HairModel, SecondaryColourFollowsTransmissionUnlessGiven) {
    HairView v;
    v.colors.transmission = Color(0.3f, 0.2f, 0.1f);
    v.options.secondaryFromTransmission = 1;
    MaxHairBSDF* locked = addHair(v.f, v.colors, v.options);
    EXPECT_EQ(locked->lobeColor(MaxHairBSDF::LOBE_SECONDARY), Color(0.3f, 0.2f, 0.1f));
    v.options.secondaryFromTransmission = 0;
    v.options.secondarySpecular = Color(0.05f);
    MaxHairBSDF* given = addHair(v.f, v.colors, v.options);
    EXPECT_EQ(given->lobeColor(MaxHairBSDF::LOBE_SECONDARY), Color(0.05f));
}

TEST(HairModel, ColoursAboveOneAreScaledTogether) {
    HairView v;
    v.colors.transmission = Color(1.0f);
    v.options.diffuse = v.options.primarySpecular = Color(1.0f);
    v.options.secondaryFromTransmission = 1;
    MaxHairBSDF* m = addHair(v.f, v.colors, v.options);
    Color total = m->diffuseColor();
    for (int i = 0; i < MaxHairBSDF::LOBE_COUNT; ++i) total += m->lobeColor(i);
    EXPECT_NEAR(total.r, 1.0f, 1e-6f);
    EXPECT_NEAR(m->lobeColor(MaxHairBSDF::LOBE_PRIMARY).r, 0.25f, 1e-6f); // proportions kept
}

TEST(HairModel, ShadowRaysSeeTheTransmittedLight) {
    HairView v;
    v.colors.transmission = Color(0.4f);
    v.options.diffuse = Color(0.2f);
    MaxHairBSDF* m = addHair(v.f, v.colors, v.options);
    ZephraContext shadow = v.f.rc;
    shadow.rayFlags = RAY_SHADOW;
    EXPECT_NEAR(m->getTransparencyColor(shadow).r, 0.4f, 1e-6f);
    EXPECT_EQ(m->getTransparencyColor(v.f.rc), Color());
    // Opaque for shadows: the closure hands over a black transmission colour.
    v.colors.transmission = Color();
    EXPECT_EQ(addHair(v.f, v.colors, v.options)->getTransparencyColor(shadow), Color());
    EXPECT_EQ(v.f.list->entry(0).kind, KIND_HAIR);
    EXPECT_EQ(v.f.list->entry(0).bsdf->getSideBRDF(1), v.f.list->entry(0).bsdf->getSideBRDF(0));
}

namespace {
GLSLFastSSS2BSDF* addSubsurface(ShadingFixture& f, float share, float g, const Color& c1, const Color& c2) {
    if (!f.list) f.acquire();
    GLSLFastSSS2BSDF::setupModel(f.pools, f.params(), share, g, c1, c2, 0, 0, Color(1.0f));
    return static_cast<GLSLFastSSS2BSDF*>(f.list->entry(f.list->count() - 1).bsdf);
}
} // namespace

TEST(SubsurfaceModel, MultipleScatteringReflectsTheSubsurfaceColour) {
    for (float degrees : {0.0f, 60.0f}) {
        ShadingFixture f;
        f.view(Vector(std::sin(degrees * kPi / 180), 0, -std::cos(degrees * kPi / 180)), Vector(0, 0, 1));
        GLSLFastSSS2BSDF* m = addSubsurface(f, 0.0f, 0.0f, Color(0.8f, 0.5f, 0.2f), Color(1.0f));
        Color albedo = lightAlbedo(*m, f.rc, EVAL_DIFFUSE | EVAL_GLOSSY);
        EXPECT_NEAR(albedo.r, 0.8f, 2e-3f);
        EXPECT_NEAR(albedo.b, 0.2f, 2e-3f);
        // Fresnel on the way in dims grazing light more than a Lambert surface.
        EXPECT_LT(m->multipleValue(Vector(0.99f, 0, std::sqrt(1 - 0.99f * 0.99f))),
                  2 * std::sqrt(1 - 0.99f * 0.99f));
    }
}

TEST(SubsurfaceModel, AsymmetryMovesSingleScatteringBetweenBackAndForward) {
    ShadingFixture f;
    f.view(Vector(std::sin(0.8f), 0, -std::cos(0.8f)), Vector(0, 0, 1));
    GLSLFastSSS2BSDF* back = addSubsurface(f, 1.0f, -0.6f, Color(1.0f), Color(1.0f));
    GLSLFastSSS2BSDF* forward = addSubsurface(f, 1.0f, 0.6f, Color(1.0f), Color(1.0f));
    Vector towardViewer = -f.rc.rayDir;
    EXPECT_GT(back->singleValue(towardViewer, f.rc.rayDir), 3 * forward->singleValue(towardViewer, f.rc.rayDir));
    // Light grazing in from the far side travels on toward the viewer.
    Vector fromFarSide(std::sin(1.3f), 0, std::cos(1.3f));
    EXPECT_GT(forward->singleValue(fromFarSide, f.rc.rayDir), back->singleValue(fromFarSide, f.rc.rayDir));
}

TEST(SubsurfaceModel, ColoursAndShareSplitTheResponse) {
    ShadingFixture f;
    GLSLFastSSS2BSDF* m = addSubsurface(f, 0.25f, 0.0f, Color(0.8f, 0.4f, 0.2f), Color(0.2f, 0.4f, 0.8f));
    EXPECT_NEAR(m->multipleColor().r, 0.6f, 1e-6f);
    EXPECT_NEAR(m->singleColor().b, 0.2f, 1e-6f);
    EXPECT_EQ(f.list->getVolume(f.rc), &f.pools.subsurfaceVolume());
    EXPECT_FLOAT_EQ(f.pools.subsurfaceVolume().getIOR(), 1.3f);
    // A share above 1 is all single scattering.
    GLSLFastSSS2BSDF* single = addSubsurface(f, 3.0f, 0.0f, Color(1.0f), Color(1.0f));
    EXPECT_EQ(single->multipleColor(), Color());
}
