#pragma once
// What the benchmarks of the plug-in's objects share: the host's classes and
// the native materials registered once, a private folder for the shader files
// they write, the execution mode of the module's next shading system, and
// the calling thread's CPU time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/zosl/native_materials.h"
#include "platform/host/classdirectory.h"
#include "plugin/plugin_entry.h"

namespace benchsupport {

// The engines of the shading runtime, as the "exec_mode" attribute names them.
inline const char* const kExecModes[] = {"interp", "jit", "tiered"};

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

// CPU seconds the calling thread has run: what a benchmark's own work took,
// however many other processes share the machine.
inline double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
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

// Registers "<name>/native" and "<name>/osl/<mode>" for every execution mode;
// `mode` reaches the benchmark as its argument (null for the native run).
template <class Function>
void registerNativeAndModes(const std::string& name, Function fn) {
    benchmark::RegisterBenchmark((name + "/native").c_str(), fn, nullptr);
    for (const char* mode : kExecModes)
        benchmark::RegisterBenchmark((name + "/osl/" + mode).c_str(), fn, mode);
}

} // namespace benchsupport
