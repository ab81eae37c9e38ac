// Render time of a scene whose surfaces are OSL materials against the same
// scene with the native materials they stand for (diffuse floor and ball, a
// mirror, a glass), in one run: the OSL scene in each execution mode of the
// runtime. Prints the OSL/native ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/plugin_bench_support.h"

namespace {

using namespace benchsupport;

struct Surface {
    const char* file;    // the OSL material's shader
    const char* shader;  // its source
    const char* native;  // the native material it stands for
};

// Pairs that render the same picture (see the material render tests).
const Surface kSurfaces[] = {
    {.file = "floor.osl", .shader = "surface floor() { Ci = color(0.5, 0.5, 0.5) * diffuse(N); }",
     .native = R"({"class": "diffuse", "color": [0.5, 0.5, 0.5]})"},
    {.file = "clay.osl", .shader = "surface clay() { Ci = color(0.2, 0.35, 0.7) * diffuse(N); }",
     .native = R"({"class": "diffuse", "color": [0.2, 0.35, 0.7]})"},
    {.file = "mirror.osl", .shader = "surface mirror() { Ci = reflection(N); }",
     .native = R"({"class": "mirror", "color": [1, 1, 1]})"},
    {.file = "glass.osl", .shader = "surface glass() { Ci = refraction(N, 1.5) + reflection(N, 1.5); }",
     .native = R"({"class": "glass", "ior": 1.5})"},
};

std::string material(const Surface& s, bool osl) {
    return osl ? std::string(R"({"class": "ZephraOSLMtl", "shader_file": ")") + s.file + "\"}" : s.native;
}

std::string scene(bool osl) {
    return R"({
  "camera": {"position": [0, 2, 6], "target": [0, 0.8, 0], "fov": 40, "resolution": [160, 100]},
  "objects": [
    {"shape": "plane", "size": 20, "material": )" + material(kSurfaces[0], osl) + R"(},
    {"shape": "sphere", "center": [-2, 1, 0], "material": )" + material(kSurfaces[1], osl) + R"(},
    {"shape": "sphere", "center": [0, 1, 0], "material": )" + material(kSurfaces[2], osl) + R"(},
    {"shape": "sphere", "center": [2, 1, 0], "material": )" + material(kSurfaces[3], osl) + R"(}
  ],
  "lights": [{"type": "rect", "center": [1, 5, 2], "edge_u": [2, 0, 0], "edge_v": [0, 0, 2], "intensity": 10}],
  "environment": {"color": [0.5, 0.6, 0.8], "intensity": 0.3},
  "render": {"spp": 4, "max_depth": 4, "seed": 1, "threads": 1}
})";
}

std::map<std::string, double> seconds;  // by engine: "native" or an execution mode
constexpr const char* kNative = "native";

// mode: the OSL scene in that execution mode; null: the native scene.
void BM_Render(benchmark::State& state, const char* mode) {
    useExecMode(mode);
    for (const Surface& s : kSurfaces)
        writeShader(s.file, s.shader);
    const double mean = meanRenderSeconds(state, scene(mode != nullptr));
    if (mean > 0)
        seconds[mode ? mode : kNative] = mean;
}

const int registered = [] {
    registerNativeAndModes("Render", BM_Render, kRenderRuns);
    return 0;
}();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* mode : kExecModes)
        if (seconds.count(mode) && seconds.count(kNative))
            std::printf("render time (%s), OSL materials / native materials: %.2fx\n", mode,
                        seconds[mode] / seconds[kNative]);
    return 0;
}
