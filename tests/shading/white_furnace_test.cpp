// White furnace: under light of 1 from every direction, the reply each model
// gives to lights sums to its albedo, which must not exceed 1. The albedos
// are printed for three viewing angles.
#include "furnace.h"
#include "shading_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace shading_test;

namespace {

constexpr double kPi = std::numbers::pi;

struct FurnaceCase {
    std::string name;
    std::function<void(ShadingFixture&)> addModel;
};

template <class Model>
std::function<void(ShadingFixture&)> glossy(float glossiness, float anisotropy = 0, float gamma = 2) {
    return [=](ShadingFixture& f) {
        ClosureParams p = f.params();
        p.highlight_glossiness = p.reflection_glossiness = glossiness;
        p.anisotropy = anisotropy;
        p.gtr_gamma = gamma;
        Model::setupModel(f.pools, p, Color(1.0f));
    };
}

// Rebuilt on every call and indexed by position, both by the test and by the name generator, so
// the order must stay fixed.
std::vector<FurnaceCase> furnaceCases() {
    return {
        {"lambert", [](ShadingFixture& f) { MyDiffuseBRDF::setupModel(f.pools, f.params(), 0.0f, Color(1.0f)); }},
        {"oren-nayar 0.5", [](ShadingFixture& f) { MyDiffuseBRDF::setupModel(f.pools, f.params(), 0.5f, Color(1.0f)); }},
        {"oren-nayar 1.0", [](ShadingFixture& f) { MyDiffuseBRDF::setupModel(f.pools, f.params(), 1.0f, Color(1.0f)); }},
        {"phong 0.5", glossy<PhongBSDF>(0.5f)},
        {"blinn 0.5", glossy<BlinnBSDF>(0.5f)},
        {"ward 0.6", glossy<WardBSDF>(0.6f)},
        {"ward 0.2", glossy<WardBSDF>(0.2f)},
        {"cook-torrance 0.6", glossy<CookTorranceBSDF>(0.6f)},
        {"cook-torrance 0.2", glossy<CookTorranceBSDF>(0.2f)},
        {"ggx 0.5", glossy<GGXBSDF>(0.5f)},
        {"ggx 0.1", glossy<GGXBSDF>(0.1f)},
        {"gtr 1.5, 0.4", glossy<GGXBSDF>(0.4f, 0, 1.5f)},
        {"gtr 3, 0.4", glossy<GGXBSDF>(0.4f, 0, 3.0f)},
        {"ggx aniso 0.6", glossy<GGXBSDF>(0.6f, 0.6f)},
        {"hair, white",
         [](ShadingFixture& f) {
             // All colours are set to 1, so any albedo above 1 comes from the model itself rather
             // than from its inputs.
             HairColors colors;
             colors.direction = normalize(Vector(0.3f, 1.0f, 0.2f));
             colors.transmission = Color(1.0f);
             HairOptions options;
             options.diffuse = options.primarySpecular = Color(1.0f);
             MaxHairBSDF::setupModel(f.pools, f.params(), colors, options, Color(1.0f));
         }},
        {"subsurface, white",
         [](ShadingFixture& f) {
             // White scattering colours push the model to its largest albedo.
             GLSLFastSSS2BSDF::setupModel(f.pools, f.params(), 0.5f, 0.3f, Color(1.0f), Color(1.0f), 0, 0, Color(1.0f));
         }},
    };
}

} // namespace

class WhiteFurnace : public ::testing::TestWithParam<int> {};

TEST_P(WhiteFurnace, ReplyToLightsNeverExceedsTheLight) {
    const FurnaceCase c = furnaceCases()[GetParam()];
    std::printf("[furnace] %-20s", c.name.c_str());
    // 0 degrees looks straight down the normal, and 75 degrees grazes the surface. Each angle gets
    // a fresh fixture, so its list is acquired anew.
    for (double degrees : {0.0, 45.0, 75.0}) {
        ShadingFixture f;
        double t = degrees * kPi / 180;
        f.view(Vector(float(std::sin(t)), 0.0f, float(-std::cos(t))), Vector(0, 0, 1));
        f.acquire();
        c.addModel(f);
        // Only the front-side model is measured.
        BRDFSampler* model = f.list->entry(0).bsdf->getSideBRDF(0);
        ASSERT_NE(model, nullptr);
        Color albedo = lightAlbedo(*model, f.rc, EVAL_DIFFUSE | EVAL_GLOSSY);
        std::printf("  %2.0f deg: %.4f", degrees, albedo.maxComponent());
        // The small margin above 1 allows for numerical error in lightAlbedo.
        EXPECT_LE(albedo.maxComponent(), 1.0f + 3e-3f) << c.name << " at " << degrees << " degrees";
        // An albedo of zero would mean the model does not answer lights at all.
        EXPECT_GT(albedo.maxComponent(), 0.0f) << c.name;
    }
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Models, WhiteFurnace, ::testing::Range(0, int(furnaceCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Non-alphanumeric characters become underscores, so "gtr 1.5, 0.4"
                             // becomes "gtr_1_5__0_4".
                             std::string name = furnaceCases()[info.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });
