// Statistical checks of every model that draws directions: the directions
// setupContext draws follow the probabilities the model reports (a chi-square
// test over the sphere at a fixed seed), and no model reflects more energy
// than it receives, neither through traced rays nor in its reply to lights
// (white furnace). The measured albedos are printed.
#include "furnace.h"
#include "shading_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace shading_test;

namespace {

constexpr double kPi = std::numbers::pi;
// Equal steps in z cut the sphere into bands of equal solid angle, so all 16 * 32 bins have area
// 4pi/512. Each bin is integrated on a 24 x 24 midpoint grid.
constexpr int kZBins = 16, kPhiBins = 32, kSubdivisions = 24;

Vector direction(double z, double phi) {
    // The max keeps rounding of z just beyond 1 from producing a NaN.
    double r = std::sqrt(std::max(0.0, 1.0 - z * z));
    return Vector(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
}

int binOf(const Vector& d) {
    // z = 1 maps to 16 and is clamped to 15. For example, (0, 0, 1) falls in bin 15 * 32 + 0 =
    // 480.
    int iz = std::clamp(int((d.z + 1.0) * 0.5 * kZBins), 0, kZBins - 1);
    double phi = std::atan2(d.y, d.x);
    // atan2 returns values in (-pi, pi]; this shifts them into [0, 2pi).
    if (phi < 0) phi += 2 * kPi;
    int ip = std::clamp(int(phi / (2 * kPi) * kPhiBins), 0, kPhiBins - 1);
    return iz * kPhiBins + ip;
}

// Probability mass of each bin under a 2pi-normalised density.
std::vector<double> binMasses(const std::function<double(const Vector&)>& density) {
    std::vector<double> mass(kZBins * kPhiBins, 0.0);
    const double dz = 2.0 / kZBins, dphi = 2 * kPi / kPhiBins;
    // Since the solid-angle element is dz dphi, each subcell's area is dz * dphi / 576.
    const double cell = dz * dphi / (kSubdivisions * kSubdivisions);
    for (int iz = 0; iz < kZBins; ++iz)
        for (int ip = 0; ip < kPhiBins; ++ip) {
            double sum = 0;
            for (int a = 0; a < kSubdivisions; ++a)
                for (int b = 0; b < kSubdivisions; ++b) {
                    double z = -1 + dz * (iz + (a + 0.5) / kSubdivisions);
                    double phi = dphi * (ip + (b + 0.5) / kSubdivisions);
                    sum += density(direction(z, phi));
                }
            // Dividing by 2pi turns the density into a probability. For example, a uniform 0.5
            // over the sphere gives 0.5 * 4pi / 2pi = 1.
            mass[iz * kPhiBins + ip] = sum * cell / (2 * kPi);
        }
    return mass;
}

// Upper critical value of chi-square with df degrees of freedom at p = 1e-4
// (Wilson-Hilferty).
double chiSquareCritical(int df) {
    // 3.719 is the standard normal quantile for an upper tail of 1e-4. For df = 100, k = 0.00222
    // and the result is 100 * 1.1731^3, which is about 161.4.
    const double z = 3.719;
    double k = 2.0 / (9.0 * df);
    return df * std::pow(1 - k + z * std::sqrt(k), 3);
}

struct SamplingCase {
    std::string name;
    Vector rayDir;
    int mode = MODE_SURFACE;
    int doDiffuse = 1;
    std::function<void(ShadingFixture&)> addModel;
    // Density (2pi-normalised) of the directions setupContext returns, folds included.
    std::function<double(BRDFSampler&, const ZephraContext&, const Vector&)> density;
    // What the model reports as the probability of a direction it returned.
    std::function<double(BRDFSampler&, const ZephraContext&, const Vector&)> reported;
    // The reply to lights that traced rays must carry the same energy as (0: not compared).
    int compareFlags = EVAL_DIFFUSE | EVAL_GLOSSY;
};

struct SamplingResult {
    double chiSquare = 0, critical = 0;
    int df = 0;
    Color tracedAlbedo;
    Color lightAlbedo;
    int reportMismatches = 0;
};

SamplingResult runSampling(const SamplingCase& c, int n = 200000) {
    ShadingFixture f;
    f.view(c.rayDir, Vector(0, 0, 1));
    f.rc.mode = c.mode;
    f.acquire();
    c.addModel(f);
    BRDFSampler* model = f.list->entry(0).bsdf->getSideBRDF(0);
    SamplingResult result;
    if (!model) {
        ADD_FAILURE() << c.name << ": no model for the front";
        return result;
    }
    int id = 0;
    ZephraContext* nrc = model->getNewContext(f.rc, id, c.doDiffuse);
    if (!nrc) {
        ADD_FAILURE() << c.name << ": no secondary context";
        return result;
    }
    // setupContext overwrites the weight and flags on every draw. They are saved here and restored
    // before each draw, so the draws stay independent.
    const Color weight = nrc->rayWeight;
    const uint32_t flags = nrc->rayFlags;
    std::vector<double> counts(kZBins * kPhiBins, 0.0);
    double rejected = 0;
    // A fixed seed keeps the statistic reproducible.
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int i = 0; i < n; ++i) {
        nrc->rayWeight = weight;
        nrc->rayFlags = flags;
        // Each draw gets a distinct sample seed derived from its index, and the sample dimension
        // is reset to 0.
        nrc->sampleSeed = uint64_t(i) * 0x9e3779b97f4a7c15ull + 17;
        nrc->sampleDim = 0;
        // 0.99999994f is the largest float below 1, so uc stays inside [0, 1).
        float uc = std::min(uniform(rng), 0.99999994f);
        // A zero return is tallied as "no sample". It forms its own chi-square category, with
        // expected mass 1 minus the density's total.
        if (model->setupContext(f.rc, *nrc, uc, c.doDiffuse) == 0.0f) {
            ++rejected;
            continue;
        }
        const Vector d = nrc->rayDir;
        counts[binOf(d)] += 1;
        // The sum is later divided by all n draws, so rejected draws count as zero energy.
        result.tracedAlbedo += nrc->rayWeight;
        double expected = c.reported(*model, f.rc, d);
        // The tolerance is absolute (1e-3) for expected values up to 1 and relative above that.
        if (std::fabs(nrc->sampleProbability - expected) > 1e-3 * std::max(1.0, expected))
            ++result.reportMismatches;
    }
    result.tracedAlbedo /= float(n);
    if (c.compareFlags) result.lightAlbedo = lightAlbedo(*model, f.rc, c.compareFlags);
    std::vector<double> mass =
        binMasses([&](const Vector& d) { return c.density(*model, f.rc, d); });
    double massSum = 0;
    for (double m : mass) massSum += m;
    EXPECT_LE(massSum, 1.0 + 2e-3) << c.name << ": density integrates above 1";
    // Chi-square over the bins and the "no sample" outcome, with sparse bins pooled.
    double chi = 0, pooledCount = 0, pooledExpected = 0;
    int categories = 0;
    auto add = [&](double observed, double expected) {
        // Categories expecting fewer than 5 counts are merged into one pooled category, because
        // the chi-square approximation needs that many per category.
        if (expected < 5) {
            pooledCount += observed;
            pooledExpected += expected;
            return;
        }
        chi += (observed - expected) * (observed - expected) / expected;
        ++categories;
    };
    for (size_t i = 0; i < counts.size(); ++i) add(counts[i], mass[i] * n);
    // For the cosine lobe the density integrates to 1. That leaves 0 expected rejections, which
    // the pooling rule absorbs.
    add(rejected, std::max(0.0, 1.0 - massSum) * n);
    if (pooledExpected > 0) {
        // The floor of 1 avoids dividing by a vanishing pooled expectation.
        chi += (pooledCount - pooledExpected) * (pooledCount - pooledExpected) / std::max(pooledExpected, 1.0);
        ++categories;
    }
    result.chiSquare = chi;
    // One degree of freedom is lost because the counts are constrained to sum to n.
    result.df = categories - 1;
    result.critical = chiSquareCritical(result.df);
    nrc->releaseContext();
    return result;
}

// Directions on the far side of the surface folded back onto the near side.
double foldedAboutNormal(const std::function<double(const Vector&)>& p, const Vector& d) {
    // Directions at or below the surface get zero. Each one above gets its own density plus that
    // of its mirror image below.
    if (d.z <= 0) return 0.0;
    return p(d) + p(Vector(d.x, d.y, -d.z));
}

// The same convention as incoming in the mirror, glass and light tests: degrees from the normal,
// arriving from above.
Vector at(double thetaDegrees) {
    double t = thetaDegrees * kPi / 180;
    return Vector(float(std::sin(t)), 0.0f, float(-std::cos(t)));
}

double lobePdfOf(BRDFSampler& m, const ZephraContext& rc, const Vector& d) {
    // The model must really be a MicrofacetBSDF, because the cast is unchecked.
    return static_cast<MicrofacetBSDF&>(m).lobePdf(d, rc.rayDir);
}

SamplingCase microfacetCase(std::string name, Vector rayDir, std::function<void(ShadingFixture&)> add) {
    SamplingCase c;
    c.name = std::move(name);
    c.rayDir = rayDir;
    c.addModel = std::move(add);
    // Independent of the model's own folding: its lobe density plus that of
    // the mirror image below the surface.
    c.density = [](BRDFSampler& m, const ZephraContext& rc, const Vector& d) {
        return foldedAboutNormal([&](const Vector& v) { return lobePdfOf(m, rc, v); }, d);
    };
    c.reported = [](BRDFSampler& m, const ZephraContext& rc, const Vector& d) {
        return static_cast<MicrofacetBSDF&>(m).tracedPdf(d, rc.rayDir);
    };
    return c;
}

template <class Model>
std::function<void(ShadingFixture&)> glossy(float glossiness, float anisotropy = 0, float rotation = 0,
                                             float gamma = 2) {
    return [=](ShadingFixture& f) {
        ClosureParams p = f.params();
        p.highlight_glossiness = p.reflection_glossiness = glossiness;
        p.anisotropy = anisotropy;
        p.aniso_rotation = rotation;
        p.gtr_gamma = gamma;
        Model::setupModel(f.pools, p, Color(1.0f));
    };
}

// The list is rebuilt on each call: in the test body, for the range size, and in the name
// generator. All three index it by position, so the order must never depend on state.
std::vector<SamplingCase> samplingCases() {
    std::vector<SamplingCase> cases;
    auto diffuse = [](ShadingFixture& f) { MyDiffuseBRDF::setupModel(f.pools, f.params(), 0.0f, Color(1.0f)); };
    // 2 max(0, z) is the cosine lobe normalised to 2pi. The reported value is left unclipped,
    // because accepted draws always have z > 0.
    cases.push_back({"diffuse", at(30), MODE_SURFACE, 1, diffuse,
                     [](BRDFSampler&, const ZephraContext&, const Vector& d) { return 2.0 * std::max(0.0f, d.z); },
                     [](BRDFSampler&, const ZephraContext&, const Vector& d) { return 2.0 * d.z; }});
    // compareFlags 0 skips the comparison with the light albedo for this case.
    cases.push_back({"diffuse, whole sphere", at(30), MODE_SPHERE, 1, diffuse,
                     [](BRDFSampler&, const ZephraContext&, const Vector&) { return 0.5; },
                     [](BRDFSampler&, const ZephraContext&, const Vector&) { return 0.5; }, 0});
    SamplingCase phong;
    phong.name = "phong";
    phong.rayDir = at(50);
    phong.addModel = glossy<PhongBSDF>(0.5f);
    // A direction below the surface is turned half a turn about the mirror
    // direction; one that stays below after that is kept as drawn.
    phong.density = [](BRDFSampler& m, const ZephraContext&, const Vector& d) {
        return static_cast<PhongBSDF&>(m).tracedPdf(d);
    };
    phong.reported = phong.density;
    cases.push_back(phong);
    cases.push_back(microfacetCase("blinn", at(30), glossy<BlinnBSDF>(0.5f)));
    cases.push_back(microfacetCase("ward", at(30), glossy<WardBSDF>(0.6f)));
    cases.push_back(microfacetCase("ward, anisotropic", at(40), glossy<WardBSDF>(0.6f, 0.4f, 0.3f)));
    cases.push_back(microfacetCase("cook-torrance", at(30), glossy<CookTorranceBSDF>(0.6f)));
    cases.push_back(microfacetCase("ggx", at(45), glossy<GGXBSDF>(0.5f)));
    cases.push_back(microfacetCase("gtr, gamma 1.5", at(60), glossy<GGXBSDF>(0.4f, 0, 0, 1.5f)));
    cases.push_back(microfacetCase("gtr, gamma 1", at(20), glossy<GGXBSDF>(0.6f, 0, 0, 1.0f)));
    cases.push_back(microfacetCase("ggx, anisotropic", at(35), glossy<GGXBSDF>(0.6f, 0.5f, 0.3f)));
    SamplingCase hair;
    hair.name = "hair";
    hair.rayDir = at(40);
    hair.addModel = [](ShadingFixture& f) {
        HairColors colors;
        colors.direction = normalize(Vector(0.3f, 1.0f, 0.2f));
        colors.transmission = Color(0.4f, 0.3f, 0.2f);
        HairOptions options;
        options.primarySpecular = Color(0.3f);
        MaxHairBSDF::setupModel(f.pools, f.params(), colors, options, Color(1.0f));
    };
    hair.density = [](BRDFSampler& m, const ZephraContext&, const Vector& d) {
        return static_cast<MaxHairBSDF&>(m).samplePdf(d);
    };
    hair.reported = hair.density;
    hair.compareFlags = EVAL_GLOSSY; // diffuse light reaches hair through the lighting engine
    cases.push_back(hair);
    SamplingCase sss;
    sss.name = "subsurface";
    sss.rayDir = at(30);
    sss.addModel = [](ShadingFixture& f) {
        GLSLFastSSS2BSDF::setupModel(f.pools, f.params(), 0.5f, 0.4f, Color(0.9f, 0.6f, 0.5f), Color(0.8f), 0, 0,
                                     Color(1.0f));
    };
    sss.density = [](BRDFSampler& m, const ZephraContext& rc, const Vector& d) {
        // Draws below the surface are never expected, so the density is clipped there, while the
        // reported probability is read unclipped.
        return d.z > 0 ? static_cast<GLSLFastSSS2BSDF&>(m).samplePdf(d, rc.rayDir) : 0.0f;
    };
    sss.reported = [](BRDFSampler& m, const ZephraContext& rc, const Vector& d) {
        return static_cast<GLSLFastSSS2BSDF&>(m).samplePdf(d, rc.rayDir);
    };
    cases.push_back(sss);
    return cases;
}

} // namespace

class SamplingStatistics : public ::testing::TestWithParam<int> {};

TEST_P(SamplingStatistics, DrawnDirectionsFollowTheReportedProbabilities) {
    const SamplingCase c = samplingCases()[GetParam()];
    SamplingResult r = runSampling(c);
    std::printf("[sampling] %-20s chi2 %6.1f (df %d, critical %.1f), albedo traced %.4f", c.name.c_str(), r.chiSquare,
                r.df, r.critical, r.tracedAlbedo.maxComponent());
    if (c.compareFlags) std::printf(", of lights %.4f", r.lightAlbedo.maxComponent());
    std::printf("\n");
    // At p = 1e-4, a correct model fails about once in ten thousand runs of one case.
    EXPECT_LT(r.chiSquare, r.critical) << c.name;
    EXPECT_EQ(r.reportMismatches, 0) << c.name;
    EXPECT_LE(r.tracedAlbedo.maxComponent(), 1.0f + 5e-3f) << c.name;
    // Traced rays and light replies describe the same reflection.
    if (c.compareFlags) {
        // The tolerance is 1 percent of the light albedo, with a floor of 0.001 for albedos below
        // 0.1.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r.tracedAlbedo[i], r.lightAlbedo[i], 0.01f * std::max(0.1f, r.lightAlbedo[i])) << c.name;
    }
}

// Test names may hold only letters, digits and underscores, so "ward, anisotropic" becomes
// "ward__anisotropic".
INSTANTIATE_TEST_SUITE_P(Models, SamplingStatistics, ::testing::Range(0, int(samplingCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = samplingCases()[info.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });
