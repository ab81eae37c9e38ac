// Shading throughput of the runtime: points per second on one thread after
// the first execution (in tiered mode, once the native code is in), for the shaders of the corpus reference figures, with
// the ratio to the reference's per-thread figure beside each, in each
// execution mode. Also per shader: the time from an empty shading system to
// the first shaded point, and the native compile time and memory of a group.

#include <benchmark/benchmark.h>

#include <chrono>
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

// A transformation as a renderer keeps it: with its inverse, so that a
// shader transforming into object space does not invert a matrix per point.
struct Transform {
    Matrix44 m;
    Matrix44 inverse;
};

class BenchRenderer : public RendererServices {
public:
    using RendererServices::get_inverse_matrix;
    using RendererServices::get_matrix;
    bool get_matrix(ShaderGlobals*, Matrix44& result, TransformationPtr xform) override
    {
        if (!xform)
            return false;
        result = static_cast<const Transform*>(xform)->m;
        return true;
    }
    bool get_inverse_matrix(ShaderGlobals*, Matrix44& result, TransformationPtr xform, float) override
    {
        if (!xform)
            return false;
        result = static_cast<const Transform*>(xform)->inverse;
        return true;
    }
};

// Object and shader space are the common space here.
const Transform kIdentity;

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The globals the reference driver gives every grid point; set once.
void common_globals(ShaderGlobals& sg)
{
    std::memset(static_cast<void*>(&sg), 0, sizeof(sg));
    sg.dudx = 1.0f / float(kRes - 1);
    sg.dvdy = 1.0f / float(kRes - 1);
    sg.dPdx = Vec3(sg.dudx, 0, 0);
    sg.dPdy = Vec3(0, sg.dvdy, 0);
    sg.dPdu = Vec3(1, 0, 0);
    sg.dPdv = Vec3(0, 1, 0);
    sg.surfacearea = 1.0f;
    sg.raytype = 1;
    sg.object2common = &kIdentity;
    sg.shader2common = &kIdentity;
}

// Those that differ at grid point (x, y), and those a shader may write
// back (position, normal, closure), reset for the next point as a renderer
// sets them per hit.
void point_globals(int x, int y, ShaderGlobals& sg)
{
    sg.u = float(x) / float(kRes - 1);
    sg.v = float(y) / float(kRes - 1);
    sg.P = Vec3(sg.u, sg.v, 1.0f);
    sg.N = sg.Ng = Vec3(0, 0, 1);
    sg.Ci = nullptr;
}

// One grid's worth of points.
void shade_grid(ShadingSystem* ss, ShadingContext* ctx, ShaderGroup& group, ShaderGlobals& sg)
{
    for (int y = 0; y < kRes; ++y)
        for (int x = 0; x < kRes; ++x) {
            point_globals(x, y, sg);
            ss->execute(ctx, group, sg);
        }
}

const char* const kModes[] = {"interp", "jit", "tiered"};

ShaderGroupRef make_group(ShadingSystem* ss, const Case& c)
{
    ss->ShaderGroupBegin();
    if (c.noisename) {
        const char* name = c.noisename;
        ss->Parameter("noisename", TypeString, &name);
    }
    ss->Shader("surface", c.shader, "");
    ss->ShaderGroupEnd();
    return ss->state();
}

ShadingSystem* make_system(BenchRenderer& renderer, const char* mode, const Case& c, const std::string& text)
{
    ShadingSystem* ss = ShadingSystem::create(&renderer);
    ss->attribute("exec_mode", mode);
    if (text.empty() || !ss->LoadMemoryCompiledShader(c.shader, text)) {
        ShadingSystem::destroy(ss);
        return nullptr;
    }
    return ss;
}

bool is_native(ShadingSystem* ss, const ShaderGroupRef& group)
{
    int n = 0;
    ss->getattribute(group.get(), "native", TypeInt, &n);
    return n != 0;
}

// Tiered mode shades on the interpreter until the background compiler swaps
// the native code in. Timing that start-up window would blend two engines'
// rates into a figure that depends on how long the run lasts, so it is
// shaded first and reported on its own: the wall time and the points it
// took. The steady rate that follows is what a long render sees.
void shade_until_native(ShadingSystem* ss, ShadingContext* ctx, const ShaderGroupRef& group, benchmark::State& state)
{
    constexpr double kGiveUpSeconds = 10.0;  // a group that stays interpreted
    ShaderGlobals sg;
    common_globals(sg);
    long long points = 0;
    auto t0 = std::chrono::steady_clock::now();
    double seconds = 0;
    while (!is_native(ss, group) && seconds < kGiveUpSeconds) {
        shade_grid(ss, ctx, *group, sg);
        points += kRes * kRes;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["interp_ms_before_native"] = 1e3 * seconds;
    state.counters["interp_points_before_native"] = double(points);
}

void BM_Shade(benchmark::State& state, const Case& c, const char* mode)
{
    BenchRenderer renderer;
    ShadingSystem* ss = make_system(renderer, mode, c, read_file(std::string(ZOSL_CORPUS_DIR) + "/" + c.oso));
    if (!ss) {
        state.SkipWithError("could not load the shader");
        return;
    }
    ShaderGroupRef group = make_group(ss, c);
    ShadingContext* ctx = ss->get_context();
    ShaderGlobals sg;
    common_globals(sg);
    point_globals(0, 0, sg);
    ss->execute(ctx, *group, sg);  // first execution sizes the context
    state.counters["native"] = is_native(ss, group);
    if (std::strcmp(mode, "tiered") == 0)
        shade_until_native(ss, ctx, group, state);
    long long points = 0;
    for (auto _ : state) {
        shade_grid(ss, ctx, *group, sg);
        points += kRes * kRes;
    }
    state.SetItemsProcessed(points);
    // A rate of points / reference-rate reads directly as "fraction of the
    // reference's speed".
    state.counters["vs_reference"] = benchmark::Counter(double(points) / c.reference_pts, benchmark::Counter::kIsRate);
    state.counters["reference_pts_per_s"] = c.reference_pts;
    state.counters["native_at_end"] = is_native(ss, group);
    ss->release_context(ctx);
    ShadingSystem::destroy(ss);
}

// Wall time from an empty shading system (the object code already read) to
// the first shaded point. The library's kernels are compiled once per
// process: first_iteration_ms, with this benchmark alone in a fresh
// process, includes compiling them; the mean is that of later systems.
void BM_FirstPoint(benchmark::State& state, const Case& c, const char* mode)
{
    std::string text = read_file(std::string(ZOSL_CORPUS_DIR) + "/" + c.oso);
    double total = 0, first = -1;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        BenchRenderer renderer;
        ShadingSystem* ss = make_system(renderer, mode, c, text);
        if (!ss) {
            state.SkipWithError("could not load the shader");
            return;
        }
        ShaderGroupRef group = make_group(ss, c);
        ShadingContext* ctx = ss->get_context();
        ShaderGlobals sg;
        common_globals(sg);
        point_globals(kRes / 2, kRes / 2, sg);
        ss->execute(ctx, *group, sg);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += seconds;
        if (first < 0)
            first = seconds;
        state.PauseTiming();
        ss->release_context(ctx);
        group.reset();
        ShadingSystem::destroy(ss);
        state.ResumeTiming();
    }
    state.counters["first_point_ms"] = 1e3 * total / double(state.iterations());
    state.counters["first_iteration_ms"] = 1e3 * first;
}

long resident_kb()
{
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * 4;
}

// Native compile time of one group, and the resident memory that each
// further compiled group of the shader adds.
void BM_Compile(benchmark::State& state, const Case& c)
{
    BenchRenderer renderer;
    ShadingSystem* ss = make_system(renderer, "jit", c, read_file(std::string(ZOSL_CORPUS_DIR) + "/" + c.oso));
    if (!ss) {
        state.SkipWithError("could not load the shader");
        return;
    }
    std::vector<ShaderGroupRef> kept{make_group(ss, c)};  // starts the compiler
    double seconds = 0;
    long kb0 = resident_kb();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        kept.push_back(make_group(ss, c));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double n = double(state.iterations());
    state.counters["group_end_ms"] = 1e3 * seconds / n;
    float native_s = 0;
    ss->getattribute(kept.back().get(), "native_compile_seconds", TypeFloat, &native_s);
    state.counters["native_compile_ms"] = 1e3 * native_s;
    state.counters["kb_per_group"] = double(resident_kb() - kb0) / n;
    kept.clear();
    ShadingSystem::destroy(ss);
}

const int registered = [] {
    for (const char* mode : kModes)
        for (const Case& c : kCases)
            benchmark::RegisterBenchmark((std::string("Shade/") + c.label + "/" + mode).c_str(), BM_Shade, c, mode)
                ->Unit(benchmark::kMillisecond);
    for (const char* mode : kModes)
        for (const Case& c : kCases)
            benchmark::RegisterBenchmark((std::string("FirstPoint/") + c.label + "/" + mode).c_str(), BM_FirstPoint,
                                         c, mode)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark((std::string("Compile/") + c.label).c_str(), BM_Compile, c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20);
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
