// Throughput of the noise kinds of the shading language's standard library:
// evaluations per second on one thread, float results without derivatives
// and triple results with them (what a shading point with derivatives pays).

#include "shadinglang/stdlib/noise.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace zosl::stdlib;

NoiseKind kindOf(const std::string& name)
{
    NoiseKind k{};
    noiseKindFromName(name, k);
    return k;
}

void BM_NoiseFloat(benchmark::State& state, const char* name, int dims)
{
    NoiseKind kind = kindOf(name);
    float x[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(noiseFloat(kind, dims, x));
        x[0] += 0.013f;
        x[1] += 0.007f;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_NoiseTripleDerivs(benchmark::State& state, const char* name, int dims)
{
    NoiseKind kind = kindOf(name);
    Dualf x[4] = {Dualf(0.1f, 0.01f, 0.0f), Dualf(0.2f, 0.0f, 0.01f), Dualf(0.3f, 0.005f, 0.005f), Dualf(0.4f)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(noiseTriple(kind, dims, x));
        x[0].val += 0.013f;
        x[1].val += 0.007f;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_NoiseFloat, perlin_3d, "perlin", 3);
BENCHMARK_CAPTURE(BM_NoiseFloat, perlin_4d, "perlin", 4);
BENCHMARK_CAPTURE(BM_NoiseFloat, simplex_3d, "simplex", 3);
BENCHMARK_CAPTURE(BM_NoiseFloat, cell_3d, "cell", 3);
BENCHMARK_CAPTURE(BM_NoiseFloat, hash_3d, "hash", 3);
BENCHMARK_CAPTURE(BM_NoiseFloat, gabor_2d, "gabor", 2);
BENCHMARK_CAPTURE(BM_NoiseFloat, gabor_3d, "gabor", 3);
BENCHMARK_CAPTURE(BM_NoiseTripleDerivs, perlin_3d, "perlin", 3);
BENCHMARK_CAPTURE(BM_NoiseTripleDerivs, simplex_3d, "simplex", 3);
BENCHMARK_CAPTURE(BM_NoiseTripleDerivs, gabor_3d, "gabor", 3);

BENCHMARK_MAIN();
