// Throughput of the shading models: replies to lights (evaluations per
// second) and traced directions (samples per second) for each model, and a
// whole shading point taken from and returned to the pools.
#include "tests/shading/shading_fixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace shading_test;

namespace {

using AddModel = std::function<void(ShadingFixture&)>;

// Returns a setup step that captures its three numbers by value. Run on a fixture, it builds
// parameters on a 0.8 base colour, gives highlight and reflection the same glossiness, and sets up
// Model with a unit weight. The models table and shadingPoint both use it.
template <class Model>
AddModel glossy(float glossiness, float anisotropy = 0.0f, float gamma = 2.0f) {
    return [=](ShadingFixture& f) {
        ClosureParams p = f.params(Color(0.8f));
        p.highlight_glossiness = p.reflection_glossiness = glossiness;
        p.anisotropy = anisotropy;
        p.gtr_gamma = gamma;
        Model::setupModel(f.pools, p, Color(1.0f));
    };
}

// The list is a function-local static, so it is built on the first call and kept. Positions are
// the benchmark arguments: the 11 entries sit at indices 0 to 10, which is exactly what
// DenseRange(0, 10) asks for. A new entry needs that range widened to match.
const std::vector<std::pair<const char*, AddModel>>& models() {
    static const std::vector<std::pair<const char*, AddModel>> list = {
        {"lambert", [](ShadingFixture& f) { MyDiffuseBRDF::setupModel(f.pools, f.params(), 0.0f, Color(1.0f)); }},
        {"oren_nayar", [](ShadingFixture& f) { MyDiffuseBRDF::setupModel(f.pools, f.params(), 0.5f, Color(1.0f)); }},
        {"phong", glossy<PhongBSDF>(0.6f)},
        {"blinn", glossy<BlinnBSDF>(0.6f)},
        {"ward", glossy<WardBSDF>(0.6f)},
        {"ward_aniso", glossy<WardBSDF>(0.6f, 0.5f)},
        {"cook_torrance", glossy<CookTorranceBSDF>(0.6f)},
        {"ggx", glossy<GGXBSDF>(0.6f)},
        {"gtr_2_5", glossy<GGXBSDF>(0.6f, 0.0f, 2.5f)},
        {"hair",
         [](ShadingFixture& f) {
             // The hair direction is normalised before it is stored, and the model gets default
             // options.
             HairColors colors;
             colors.direction = normalize(Vector(0.3f, 1.0f, 0.2f));
             colors.transmission = Color(0.4f, 0.3f, 0.2f);
             MaxHairBSDF::setupModel(f.pools, f.params(), colors, HairOptions{}, Color(1.0f));
         }},
        {"subsurface",
         [](ShadingFixture& f) {
             GLSLFastSSS2BSDF::setupModel(f.pools, f.params(), 0.4f, 0.3f, Color(0.9f, 0.6f, 0.5f), Color(0.8f), 0, 0,
                                          Color(1.0f));
         }},
    };
    return list;
}

// z = (i + 0.5) / n lies strictly between 0 and 1, so every direction is above the surface. r =
// sqrt(1 - z²) makes each vector unit length. With n = 1024, i = 0 gives z ≈ 0.0005, almost at the
// horizon, and i = 1023 gives z ≈ 0.9995, almost along the normal.
std::vector<Vector> lightDirections(int n) {
    std::vector<Vector> dirs;
    for (int i = 0; i < n; ++i) {
        float z = (i + 0.5f) / n;
        float phi = 2.399963f * i; // golden angle spiral over the upper hemisphere
        float r = std::sqrt(1 - z * z);
        dirs.emplace_back(r * std::cos(phi), r * std::sin(phi), z);
    }
    return dirs;
}

void evaluations(benchmark::State& state) {
    ShadingFixture f;
    f.view(normalize(Vector(0.5f, 0.1f, -1.0f)), Vector(0, 0, 1));
    f.acquire();
    models()[state.range(0)].second(f);
    // Only side 0 of the first list entry is measured, which is the model the setup step just
    // added.
    BRDFSampler* model = f.list->entry(0).bsdf->getSideBRDF(0);
    const std::vector<Vector> dirs = lightDirections(1024);
    size_t i = 0;
    for (auto _ : state) {
        // Both colours are declared inside the loop, so every call starts from unit values.
        Color light(1.0f), orig(1.0f);
        // The mask works only because 1024 is a power of two: the index wraps back over the same
        // directions. Changing the count means changing the mask too.
        Color reply = model->evaluate(f.rc, dirs[i++ & 1023], light, orig, 1.0f, EVAL_DIFFUSE | EVAL_GLOSSY);
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(models()[state.range(0)].first);
}

void samples(benchmark::State& state) {
    ShadingFixture f;
    f.view(normalize(Vector(0.5f, 0.1f, -1.0f)), Vector(0, 0, 1));
    f.acquire();
    models()[state.range(0)].second(f);
    BRDFSampler* model = f.list->entry(0).bsdf->getSideBRDF(0);
    int id = 0;
    ZephraContext* nrc = model->getNewContext(f.rc, id, 1);
    // A model may give no secondary-ray context. The run is then skipped, and nothing needs
    // releasing.
    if (!nrc) {
        state.SkipWithError("no secondary rays");
        return;
    }
    // The ray weight is saved once and restored on every iteration, along with the seed and
    // dimension, so each sample starts from the same state apart from its seed.
    const Color weight = nrc->rayWeight;
    uint32_t k = 0;
    for (auto _ : state) {
        nrc->rayWeight = weight;
        nrc->sampleSeed = k;
        nrc->sampleDim = 0;
        // This is a multiplicative hash with 32-bit wraparound. The top 24 bits are scaled by 2⁻²⁴
        // into [0, 1). For k = 0 the result is 0. For k = 1, 2654435761 >> 8 = 10368889, and
        // 10368889 / 16777216 ≈ 0.618.
        float uc = float((k++ * 2654435761u) >> 8) * (1.0f / 16777216.0f);
        benchmark::DoNotOptimize(model->setupContext(f.rc, *nrc, uc, 1));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(models()[state.range(0)].first);
    nrc->releaseContext();
}

// A shading point as the material builds it: a list from the pool, three
// models set up and asked for their side, everything returned.
void shadingPoint(benchmark::State& state) {
    ShadingFixture f;
    for (auto _ : state) {
        // Acquire and release bracket each iteration, so the time covers taking the list from the
        // pool, setting up three models, querying a side and returning everything.
        f.acquire();
        MyDiffuseBRDF::setupModel(f.pools, f.params(Color(0.5f)), 0.0f, Color(0.5f));
        glossy<GGXBSDF>(0.7f)(f);
        MirrorBRDF::setupModel(f.pools, f.params(Color(0.04f)), Color(1.0f));
        benchmark::DoNotOptimize(f.list->getSideBRDF(0));
        f.release();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Each argument from 0 to 10 indexes models(), and so runs one model.
BENCHMARK(evaluations)->DenseRange(0, 10);
BENCHMARK(samples)->DenseRange(0, 10);
BENCHMARK(shadingPoint);

BENCHMARK_MAIN();
