// Render cost of the OSL texture and the OSL material against the native
// objects they stand for, both pairs in one run, the OSL side in each
// execution mode of the runtime:
// - texture: a floor and a ball coloured by an OSL checker map, or by the
//   host's Checker drawing the same pattern;
// - material: a diffuse floor and ball, a mirror and a glass as OSL
//   materials, or as the native materials they stand for.
// The scenes of a pair render in turns (see render_pair.h); each benchmark
// iteration is one round. Prints the OSL/native ratios at the end: the
// median over the rounds, with quartiles and extremes.
//
// Usage: osl_render_bench [--rounds=N] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/render_pair.h"

namespace {

using namespace benchsupport;

constexpr int kDefaultRounds = 15;

// The host Checker's pattern, eight squares per unit, as a shader.
constexpr const char* kCheckerShader = R"(
shader checker8(color c1 = color(0.9, 0.9, 0.9), color c2 = color(0.1, 0.1, 0.1), output color Cout = 0)
{
    Cout = mod(floor(u * 8) + floor(v * 8), 2) == 0 ? c1 : c2;
}
)";

std::string textureScene(bool osl) {
    const std::string colour =
        osl ? R"({"map": "ZephraOSLTex", "shader_file": "checker8.osl"})"
            : R"({"map": "Checker", "color1": [0.9, 0.9, 0.9], "color2": [0.1, 0.1, 0.1], "u_tiling": 8, "v_tiling": 8})";
    return R"({
  "camera": {"position": [0, 2, 5], "target": [0, 0, 0], "resolution": [160, 120]},
  "objects": [{"shape": "plane", "size": 20, "material": {"class": "diffuse", "color": )" + colour + R"(}},
              {"shape": "sphere", "center": [0, 1, 0], "material": {"class": "diffuse", "color": )" + colour + R"(}}],
  "lights": [{"type": "point", "position": [2, 4, 3], "intensity": 30}],
  "render": {"spp": 8, "max_depth": 3, "threads": 1}
})";
}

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

std::string materialScene(bool osl) {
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
  "render": {"spp": 8, "max_depth": 4, "seed": 1, "threads": 1}
})";
}

void writeShaders() {
    writeShader("checker8.osl", kCheckerShader);
    for (const Surface& s : kSurfaces)
        writeShader(s.file, s.shader);
}

struct Pair {
    const char* name;
    std::string (*scene)(bool osl);
};

const Pair kPairs[] = {
    {.name = "texture", .scene = textureScene},
    {.name = "material", .scene = materialScene},
};

struct Row {
    std::string pair, mode;
    PairResult result;
};
std::vector<Row> rows;

void BM_RenderPair(benchmark::State& state, const Pair* pair, const char* mode) {
    useExecMode(mode);
    writeShaders();
    SceneRender native, osl;
    std::string error;
    if (!native.load(pair->scene(false), error) || !osl.load(pair->scene(true), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const bool tiered = std::strcmp(mode, "tiered") == 0;
    rows.push_back({.pair = pair->name, .mode = mode, .result = measurePair(state, native, osl, tiered)});
}

// Takes --rounds=N out of the arguments; the rest are Google Benchmark's.
// Zero when N is not a positive whole number.
int takeRounds(int& argc, char** argv) {
    constexpr char kOption[] = "--rounds=";
    int rounds = kDefaultRounds;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, sizeof kOption - 1) == 0) {
            const char* text = argv[i] + sizeof kOption - 1;
            char* end = nullptr;
            const long n = std::strtol(text, &end, 10);
            rounds = end != text && *end == '\0' && n > 0 && n <= INT_MAX ? int(n) : 0;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return rounds;
}

double loadAverage() {
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

void printSummary(double loadBefore) {
    std::printf("\nOSL / native render CPU time (load average %.1f before, %.1f after):\n", loadBefore,
                loadAverage());
    for (const Row& r : rows) {
        const PairResult& p = r.result;
        std::printf("  %-8s %-6s %.2fx  quartiles %.2f-%.2f, range %.2f-%.2f, %d rounds; "
                    "native %.1f ms, OSL %.1f ms%s\n",
                    r.pair.c_str(), r.mode.c_str(), p.ratio.median, p.ratio.q1, p.ratio.q3, p.ratio.low,
                    p.ratio.high, p.rounds, 1e3 * p.nativeSeconds, 1e3 * p.oslSeconds,
                    r.mode != "interp" && !p.nativeCode ? " (on the interpreter: no native code)" : "");
    }
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = takeRounds(argc, argv);
    if (rounds <= 0) {
        std::fprintf(stderr, "osl_render_bench: --rounds takes a positive whole number\n");
        return 2;
    }
    for (const Pair& pair : kPairs)
        for (const char* mode : kExecModes)
            benchmark::RegisterBenchmark((std::string("RenderPair/") + pair.name + "/" + mode).c_str(),
                                         BM_RenderPair, &pair, mode)
                ->Iterations(rounds)
                ->Unit(benchmark::kMillisecond);
    const double loadBefore = loadAverage();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary(loadBefore);
    return 0;
}
