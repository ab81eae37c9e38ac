#pragma once
// An OSL scene against the native scene it stands for, measured so that the
// ratio holds on a busy machine: both scenes stay loaded in one process and
// render in turns (one round is one render of each, the order alternating),
// each render timed by the CPU time of the thread that renders it. Another
// process taking the processor then stretches neither render, a slow spell
// falls on both sides of a round, and the shading runtime's background
// compile counts on neither side. Each scene renders untimed first.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bench/plugin_bench_support.h"
#include "osl/osl_integrator.h"
#include "platform/host/reference.h"
#include "platform/renderer/renderer.h"
#include "platform/renderer/scene_loader.h"

namespace benchsupport {

// A scene parsed once and rendered as often as asked. Its render must use
// one thread: the renderer then runs it on the calling thread, so that
// thread's CPU time is the render's.
class SceneRender {
public:
    SceneRender() = default;
    SceneRender(const SceneRender&) = delete;
    SceneRender& operator=(const SceneRender&) = delete;

    // False with `error` set when the scene is refused.
    bool load(const std::string& text, std::string& error) {
        registerClasses();
        scene_ = zosl::render::parseScene(text, workDir().string(), "bench.json", error);
        if (scene_ && scene_->options.threads != 1)
            error = "a timed scene renders on one thread";
        if (!scene_ || !error.empty())
            return false;
        renderer_ = zosl::render::Renderer::create(*scene_, error);
        return renderer_ != nullptr;
    }

    // CPU seconds of one render.
    double render() {
        zosl::render::RenderStats stats;
        const double start = threadCpuSeconds();
        renderer_->render(stats);
        return threadCpuSeconds() - start;
    }

    // Whether every OSL object of the scene runs native code.
    bool runsNativeCode() const {
        for (ReferenceTarget* object : scene_->hostObjects)
            if (const auto* osl = dynamic_cast<const OSLIntegrator*>(object); osl && !osl->runsNativeCode())
                return false;
        return true;
    }

private:
    std::optional<zosl::render::Scene> scene_;
    std::unique_ptr<zosl::render::Renderer> renderer_;
};

// The value below which a fraction q of `sorted` lies, interpolated between
// neighbours.
inline double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty())
        return 0;
    const double at = q * double(sorted.size() - 1);
    const auto below = size_t(at);
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (at - double(below)) * (sorted[above] - sorted[below]);
}

// Median, quartiles and extremes of a sample.
struct Spread {
    double median = 0, q1 = 0, q3 = 0, low = 0, high = 0;

    static Spread of(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        if (values.empty())
            return {};
        return {.median = quantile(values, 0.5),
                .q1 = quantile(values, 0.25),
                .q3 = quantile(values, 0.75),
                .low = values.front(),
                .high = values.back()};
    }
};

// What the rounds of one pair gave.
struct PairResult {
    Spread ratio;                  // OSL / native CPU time, per round
    double nativeSeconds = 0;      // median CPU seconds of a render
    double oslSeconds = 0;
    int rounds = 0;
    int warmUpRenders = 0;         // untimed OSL renders before the first round
    bool nativeCode = false;       // the OSL objects ran native code in the rounds
};

// The longest a tiered runtime is waited for before the rounds start
// without its native code.
constexpr int kMaxWarmUpRenders = 200;

// Renders both scenes once untimed (contexts, pools and caches filled). With
// the tiered runtime the OSL scene then renders until its native code has
// been swapped in, so that the rounds measure the code that long renders run.
inline int warmUp(SceneRender& native, SceneRender& osl, bool waitForNativeCode) {
    native.render();
    int renders = 0;
    do
        osl.render();
    while (++renders < kMaxWarmUpRenders && waitForNativeCode && !osl.runsNativeCode());
    return renders;
}

// Runs one round per benchmark iteration.
inline PairResult measurePair(benchmark::State& state, SceneRender& native, SceneRender& osl,
                              bool waitForNativeCode) {
    PairResult result;
    result.warmUpRenders = warmUp(native, osl, waitForNativeCode);
    std::vector<double> nativeSeconds, oslSeconds, ratios;
    bool oslFirst = false;
    for (auto _ : state) {
        double n = 0, o = 0;
        if (oslFirst) {
            o = osl.render();
            n = native.render();
        } else {
            n = native.render();
            o = osl.render();
        }
        oslFirst = !oslFirst;
        nativeSeconds.push_back(n);
        oslSeconds.push_back(o);
        ratios.push_back(o / n);
    }
    result.ratio = Spread::of(ratios);
    result.nativeSeconds = Spread::of(nativeSeconds).median;
    result.oslSeconds = Spread::of(oslSeconds).median;
    result.rounds = int(ratios.size());
    result.nativeCode = osl.runsNativeCode();
    state.counters["native_ms"] = 1e3 * result.nativeSeconds;
    state.counters["osl_ms"] = 1e3 * result.oslSeconds;
    state.counters["osl/native"] = result.ratio.median;
    state.counters["q1"] = result.ratio.q1;
    state.counters["q3"] = result.ratio.q3;
    return result;
}

} // namespace benchsupport
