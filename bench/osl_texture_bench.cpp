// The OSL texture map against the host's native Checker drawing the same
// pattern: points per second of the calling thread's CPU time through
// EvalColor (outside a render), the OSL map in each execution mode of the
// runtime. Prints the native/OSL ratios at the end. Whole renders with
// either map: osl_render_bench.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/plugin_bench_support.h"
#include "platform/host/checker.h"
#include "platform/host/interval.h"
#include "platform/host/shadecontext.h"
#include "platform/host/uvgen.h"
#include "plugin/zephra_osl_tex.h"

namespace {

using namespace benchsupport;

// The host Checker's pattern, eight squares per unit, as a shader.
constexpr const char* kCheckerShader = R"(
shader checker8(color c1 = color(0.9, 0.9, 0.9), color c2 = color(0.1, 0.1, 0.1), output color Cout = 0)
{
    Cout = mod(floor(u * 8) + floor(v * 8), 2) == 0 ? c1 : c2;
}
)";

class UVContext final : public ShadeContext {
public:
    Point3 UVW(int) override { return uvw; }
    Point3 uvw;
};

// Points per second by engine ("native map" or an execution mode).
std::map<std::string, double> pointsPerSecond;
constexpr const char* kNative = "native map";

Texmap* makeMap(bool osl) {
    registerClasses();
    ClassDesc* cd = ClassDirectory::GetInstance().FindClass(osl ? L"ZephraOSLTex" : L"Checker");
    auto* map = static_cast<Texmap*>(cd->Create(FALSE));
    if (osl) {
        writeShader("checker8.osl", kCheckerShader);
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

// mode: the OSL map in that execution mode; null: the native map.
void BM_EvalColor(benchmark::State& state, const char* mode) {
    useExecMode(mode);
    Texmap* map = makeMap(mode != nullptr);
    UVContext sc;
    float sum = 0;
    int i = 0;
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        sc.uvw = Point3(float(i % 977) / 977.0f, float(i % 613) / 613.0f, 0.0f);
        sum += map->EvalColor(sc).r;
        ++i;
    }
    const double seconds = threadCpuSeconds() - start;
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    pointsPerSecond[mode ? mode : kNative] = double(state.iterations()) / seconds;
    map->DeleteMe();
}

const int registered = [] {
    registerNativeAndModes("EvalColor", BM_EvalColor);
    return 0;
}();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* mode : kExecModes)
        if (pointsPerSecond.count(mode) && pointsPerSecond.count(kNative))
            std::printf("EvalColor points/s (%s): OSL texture %.0f, native map %.0f, native/OSL %.2fx\n", mode,
                        pointsPerSecond[mode], pointsPerSecond[kNative], pointsPerSecond[kNative] / pointsPerSecond[mode]);
    return 0;
}
