// The OSL texture map against the host's native Checker drawing the same
// pattern: points per second through EvalColor (outside a render), and the
// time of a whole render whose floor takes its colour from either. Prints
// the OSL/native ratios at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "apps/zosl/native_materials.h"
#include "platform/host/checker.h"
#include "platform/host/classdirectory.h"
#include "platform/host/interval.h"
#include "platform/host/shadecontext.h"
#include "platform/host/uvgen.h"
#include "platform/renderer/renderer.h"
#include "platform/renderer/scene_loader.h"
#include "plugin/plugin_entry.h"
#include "plugin/zephra_osl_tex.h"

namespace {

namespace fs = std::filesystem;

// The host Checker's pattern, eight squares per unit, as a shader.
constexpr const char* kCheckerShader = R"(
shader checker8(color c1 = color(0.9, 0.9, 0.9), color c2 = color(0.1, 0.1, 0.1), output color Cout = 0)
{
    Cout = mod(floor(u * 8) + floor(v * 8), 2) == 0 ? c1 : c2;
}
)";

const fs::path& workDir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "zosl_bench_XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        fs::path d = made ? fs::path(made) : fs::temp_directory_path();
        std::ofstream(d / "checker8.osl") << kCheckerShader;
        return d;
    }();
    return dir;
}

void registerClasses() {
    static const bool done = [] {
        ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc);
        zosl::app::registerNativeMaterials();
        return true;
    }();
    (void)done;
}

class UVContext final : public ShadeContext {
public:
    Point3 UVW(int) override { return uvw; }
    Point3 uvw;
};

std::map<std::string, double> results;

Texmap* makeMap(bool osl) {
    registerClasses();
    ClassDesc* cd = ClassDirectory::GetInstance().FindClass(osl ? L"ZephraOSLTex" : L"Checker");
    auto* map = static_cast<Texmap*>(cd->Create(FALSE));
    if (osl) {
        map->GetParamBlock(0)->SetValue(MainBlock::shader_file, 0, (workDir() / "checker8.osl").wstring().c_str());
    } else {
        map->GetParamBlock(0)->SetValue(Checker::color1, 0, Color(0.9f, 0.9f, 0.9f));
        map->GetParamBlock(0)->SetValue(Checker::color2, 0, Color(0.1f, 0.1f, 0.1f));
        map->GetTheUVGen()->GetParamBlock(0)->SetValue(0, 0, 8.0f);
        map->GetTheUVGen()->GetParamBlock(0)->SetValue(1, 0, 8.0f);
    }
    map->RenderBegin(0);
    Interval valid = FOREVER;
    map->Update(0, valid);
    return map;
}

void evalColor(benchmark::State& state, bool osl) {
    Texmap* map = makeMap(osl);
    UVContext sc;
    float sum = 0;
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sc.uvw = Point3(float(i % 977) / 977.0f, float(i % 613) / 613.0f, 0.0f);
        sum += map->EvalColor(sc).r;
        ++i;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    results[osl ? "eval osl" : "eval native"] = double(state.iterations()) / seconds;
    map->DeleteMe();
}

void BM_EvalColorOSL(benchmark::State& state) { evalColor(state, true); }
void BM_EvalColorNative(benchmark::State& state) { evalColor(state, false); }

std::string floorScene(bool osl) {
    const std::string colour =
        osl ? R"({"map": "ZephraOSLTex", "shader_file": "checker8.osl"})"
            : R"({"map": "Checker", "color1": [0.9, 0.9, 0.9], "color2": [0.1, 0.1, 0.1], "u_tiling": 8, "v_tiling": 8})";
    return R"({
  "camera": {"position": [0, 2, 5], "target": [0, 0, 0], "resolution": [160, 120]},
  "objects": [{"shape": "plane", "size": 20, "material": {"class": "diffuse", "color": )" + colour + R"(}},
              {"shape": "sphere", "center": [0, 1, 0], "material": {"class": "diffuse", "color": )" + colour + R"(}}],
  "lights": [{"type": "point", "position": [2, 4, 3], "intensity": 30}],
  "render": {"spp": 4, "max_depth": 3, "threads": 1}
})";
}

void renderScene(benchmark::State& state, bool osl) {
    registerClasses();
    std::string error;
    auto scene = zosl::render::parseScene(floorScene(osl), workDir().string(), "bench.json", error);
    if (!scene) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto renderer = zosl::render::Renderer::create(*scene, error);
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        zosl::render::RenderStats stats;
        renderer->render(stats);
        seconds += stats.seconds;
        ++runs;
    }
    state.counters["seconds"] = seconds / runs;
    results[osl ? "render osl" : "render native"] = seconds / runs;
}

void BM_RenderOSLTexture(benchmark::State& state) { renderScene(state, true); }
void BM_RenderNativeChecker(benchmark::State& state) { renderScene(state, false); }

} // namespace

BENCHMARK(BM_EvalColorOSL);
BENCHMARK(BM_EvalColorNative);
BENCHMARK(BM_RenderOSLTexture)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderNativeChecker)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // Shaders find our standard header through the include variable.
    setenv("ZEPHRA_OSL_PATH_3DSDUV2018_x64", ZOSL_SOURCE_DIR "/shadinglang/shaders", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (results.count("eval osl") && results.count("eval native"))
        std::printf("EvalColor points/s: OSL texture %.0f, native map %.0f, native/OSL %.2fx\n", results["eval osl"],
                    results["eval native"], results["eval native"] / results["eval osl"]);
    if (results.count("render osl") && results.count("render native"))
        std::printf("render time, OSL texture / native map: %.2fx\n", results["render osl"] / results["render native"]);
    return 0;
}
