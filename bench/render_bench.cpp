// Rays per second of the path tracer on the bundled default scene, with one
// thread and with all cores, and the speed-up between them.
#include "apps/zosl/native_materials.h"
#include "platform/renderer/renderer.h"
#include "platform/renderer/scene_loader.h"

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace {

std::mutex resultsMutex;
std::map<int, double> raysPerSecond;    // by thread count, best run
std::map<int, double> raysPerCpuSecond; // by thread count: falls when threads get in each other's way

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void renderDefaultScene(benchmark::State& state) {
    const int threads = int(state.range(0));
    zosl::app::registerNativeMaterials();
    std::string error;
    auto scene = zosl::render::loadScene(std::string(ZOSL_SOURCE_DIR) + "/examples/scenes/default.json", error);
    if (!scene) {
        state.SkipWithError(error.c_str());
        return;
    }
    // A quarter of the picture's size keeps a run short; the work per ray is the same.
    scene->camera.width /= 4;
    scene->camera.height /= 4;
    scene->options.spp = 8;
    scene->options.threads = threads;
    auto renderer = zosl::render::Renderer::create(*scene, error);
    if (!renderer) {
        state.SkipWithError(error.c_str());
        return;
    }
    uint64_t rays = 0;
    double cpu = 0, best = 0;
    for (auto _ : state) {
        zosl::render::RenderStats stats;
        double cpuStart = processCpuSeconds();
        auto image = renderer->render(stats);
        cpu += processCpuSeconds() - cpuStart;
        benchmark::DoNotOptimize(image.rgba.data());
        rays += stats.rays;
        if (stats.seconds > 0)
            best = std::max(best, double(stats.rays) / stats.seconds);
    }
    state.counters["rays_per_second"] = benchmark::Counter(double(rays), benchmark::Counter::kIsRate);
    state.counters["rays_per_cpu_second"] = cpu > 0 ? double(rays) / cpu : 0.0;
    state.counters["threads"] = threads;
    std::lock_guard lock(resultsMutex);
    raysPerSecond[threads] = std::max(raysPerSecond[threads], best);
    raysPerCpuSecond[threads] = cpu > 0 ? double(rays) / cpu : 0.0;
}

void threadCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    int all = tbb::this_task_arena::max_concurrency();
    if (all > 1)
        b->Arg(all);
}

} // namespace

BENCHMARK(renderDefaultScene)->Apply(threadCounts)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (raysPerSecond.count(1) && raysPerSecond.size() > 1 && raysPerSecond[1] > 0) {
        auto [threads, rate] = *raysPerSecond.rbegin();
        std::printf("default scene: %.2f Mrays/s on 1 thread, %.2f Mrays/s on %d threads, speed-up %.2fx\n",
                    raysPerSecond[1] / 1e6, rate / 1e6, threads, rate / raysPerSecond[1]);
        // On a machine shared with other work the wall-clock speed-up understates
        // scaling; rays per CPU second shows what the threads cost each other.
        if (raysPerCpuSecond[1] > 0)
            std::printf("rays per CPU second: %.2f M on 1 thread, %.2f M on %d threads (%.0f%% of the single-thread rate)\n",
                        raysPerCpuSecond[1] / 1e6, raysPerCpuSecond[threads] / 1e6, threads,
                        100.0 * raysPerCpuSecond[threads] / raysPerCpuSecond[1]);
    }
    return 0;
}
