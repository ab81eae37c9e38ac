#pragma once
// What the benchmarks of the plug-in's objects share: the host's classes and
// the native materials registered once, a private folder for the shader files
// they write, the execution mode of the module's next shading system, and
// the time of one render of a scene given as text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/zosl/native_materials.h"
#include "platform/host/classdirectory.h"
#include "platform/renderer/renderer.h"
#include "platform/renderer/scene_loader.h"
#include "plugin/plugin_entry.h"

namespace benchsupport {

// The engines of the shading runtime, as the "exec_mode" attribute names them.
inline const char* const kExecModes[] = {"interp", "jit", "tiered"};
// Runs of each render benchmark: renders of a second or less, timed whole.
constexpr int kRenderRuns = 3;

inline void registerClasses() {
    static const bool done = [] {
        ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc);
        zosl::app::registerNativeMaterials();
        // Shaders find our standard header through the include variable.
        setenv("ZEPHRA_OSL_PATH_3DSDUV2018_x64", ZOSL_SOURCE_DIR "/shadinglang/shaders", 0);
        return true;
    }();
    (void)done;
}

inline const std::filesystem::path& workDir() {
    static const std::filesystem::path dir = [] {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "zosl_bench_XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        return made ? fs::path(made) : fs::temp_directory_path();
    }();
    return dir;
}

inline void writeShader(const std::string& name, const char* text) { std::ofstream(workDir() / name) << text; }

// The module's shading system is made by the first shader object that
// prepares and goes with the last, so a scene parsed after this call shades
// in `mode` (null: the default).
inline void useExecMode(const char* mode) {
    if (mode)
        setenv("ZOSL_EXEC_MODE", mode, 1);
    else
        unsetenv("ZOSL_EXEC_MODE");
}

// Mean seconds of one render of `sceneText` over the benchmark's iterations
// (the scene is parsed once, before the first); negative when it was refused.
inline double meanRenderSeconds(benchmark::State& state, const std::string& sceneText) {
    registerClasses();
    std::string error;
    auto scene = zosl::render::parseScene(sceneText, workDir().string(), "bench.json", error);
    auto renderer = scene ? zosl::render::Renderer::create(*scene, error) : nullptr;
    if (!renderer) {
        state.SkipWithError(error.c_str());
        return -1;
    }
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        zosl::render::RenderStats stats;
        renderer->render(stats);
        seconds += stats.seconds;
        ++runs;
    }
    state.counters["seconds"] = seconds / runs;
    return seconds / runs;
}

// Registers "<name>/native" and "<name>/osl/<mode>" for every execution mode;
// `mode` reaches the benchmark as its argument (null for the native run).
// Renders run a fixed number of iterations, timed in milliseconds.
template <class Function>
void registerNativeAndModes(const std::string& name, Function fn, int renderIterations = 0) {
    auto one = [&](const std::string& full, const char* mode) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(full.c_str(), fn, mode);
        if (renderIterations > 0)
            b->Unit(benchmark::kMillisecond)->Iterations(renderIterations);
    };
    one(name + "/native", nullptr);
    for (const char* mode : kExecModes)
        one(name + "/osl/" + mode, mode);
}

} // namespace benchsupport
