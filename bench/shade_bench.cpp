// Shading throughput of the runtime: points per second on one thread after
// the first execution, for the shaders of the corpus reference figures, with
// the ratio to the reference's per-thread figure beside each.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "shadinglang/runtime/oslexec.h"

using namespace OSL;

namespace {

struct Case {
    const char* label;
    const char* oso;        // relative to the corpus folder
    const char* shader;
    const char* noisename;  // parameter value, or null
    double reference_pts;   // reference points per second per thread
};

const Case kCases[] = {
    {"noise-perlin", "testsuite/noise-perlin/testnoise.oso", "testnoise", "perlin", 12.1e6},
    {"noise-gabor", "testsuite/noise-gabor/testnoise.oso", "testnoise", "gabor", 0.123e6},
    {"UberNoise", "realworld/3ds Max Shipping Shaders/UberNoise.oso", "UberNoise", nullptr, 1.35e6},
    {"Mandelbrot", "realworld/3ds Max Shipping Shaders/Mandelbrot.oso", "Mandelbrot", nullptr, 8.7e6},
    {"SimpleTiles", "realworld/3ds Max Shipping Shaders/SimpleTiles.oso", "SimpleTiles", nullptr, 20.9e6},
};

constexpr int kRes = 64;

// Object and shader space are the common space here.
class BenchRenderer : public RendererServices {
public:
    using RendererServices::get_matrix;
    bool get_matrix(ShaderGlobals*, Matrix44& result, TransformationPtr xform) override
    {
        if (!xform)
            return false;
        result = *static_cast<const Matrix44*>(xform);
        return true;
    }
};

const Matrix44 kIdentity;

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The globals the reference driver gives grid point (x, y).
void grid_globals(int x, int y, ShaderGlobals& sg)
{
    std::memset(static_cast<void*>(&sg), 0, sizeof(sg));
    sg.u = float(x) / float(kRes - 1);
    sg.v = float(y) / float(kRes - 1);
    sg.dudx = 1.0f / float(kRes - 1);
    sg.dvdy = 1.0f / float(kRes - 1);
    sg.P = Vec3(sg.u, sg.v, 1.0f);
    sg.dPdx = Vec3(sg.dudx, 0, 0);
    sg.dPdy = Vec3(0, sg.dvdy, 0);
    sg.dPdu = Vec3(1, 0, 0);
    sg.dPdv = Vec3(0, 1, 0);
    sg.N = sg.Ng = Vec3(0, 0, 1);
    sg.surfacearea = 1.0f;
    sg.raytype = 1;
    sg.object2common = &kIdentity;
    sg.shader2common = &kIdentity;
}

void BM_Shade(benchmark::State& state, const Case& c)
{
    BenchRenderer renderer;
    ShadingSystem* ss = ShadingSystem::create(&renderer);
    std::string text = read_file(std::string(ZOSL_CORPUS_DIR) + "/" + c.oso);
    if (text.empty() || !ss->LoadMemoryCompiledShader(c.shader, text)) {
        state.SkipWithError("could not load the shader");
        ShadingSystem::destroy(ss);
        return;
    }
    ss->ShaderGroupBegin();
    if (c.noisename) {
        const char* name = c.noisename;
        ss->Parameter("noisename", TypeString, &name);
    }
    ss->Shader("surface", c.shader, "");
    ss->ShaderGroupEnd();
    ShaderGroupRef group = ss->state();
    ShadingContext* ctx = ss->get_context();
    ShaderGlobals sg;
    grid_globals(0, 0, sg);
    ss->execute(ctx, *group, sg);  // first execution sizes the context
    long long points = 0;
    for (auto _ : state) {
        for (int y = 0; y < kRes; ++y)
            for (int x = 0; x < kRes; ++x) {
                grid_globals(x, y, sg);
                ss->execute(ctx, *group, sg);
            }
        points += kRes * kRes;
    }
    state.SetItemsProcessed(points);
    // A rate of points / reference-rate reads directly as "fraction of the
    // reference's speed".
    state.counters["vs_reference"] = benchmark::Counter(double(points) / c.reference_pts, benchmark::Counter::kIsRate);
    state.counters["reference_pts_per_s"] = c.reference_pts;
    ss->release_context(ctx);
    ShadingSystem::destroy(ss);
}

const int registered = [] {
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark((std::string("Shade/") + c.label).c_str(), BM_Shade, c)
            ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
