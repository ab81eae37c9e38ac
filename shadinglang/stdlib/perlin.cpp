// Gradient ("Perlin") noise: a gradient per lattice point, blended over the
// surrounding cell with the quintic fade so value, slope and curvature are
// continuous across cell borders.

#include "shadinglang/stdlib/noise_hash.h"
#include "shadinglang/stdlib/noise_kinds.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zosl::stdlib::noise_kinds {

namespace {

float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float fadeSlope(float t) { return 30.0f * t * t * (t - 1.0f) * (t - 1.0f); }

// Scales that bring each dimension's extremes to about +-1.
constexpr float kScale[5] = {0.0f, 0.25f, 0.6616f, 0.9820f, 0.8344f};

int wrap(int i, int p) { return ((i % p) + p) % p; }

// The fade weights of one coordinate: 1 - w for the lower lattice point,
// w for the upper one.
struct Axis {
    int base;
    float f, w, dw;
};

// Weight of a corner, and for each axis k the product of the other axes'
// weights times the slope of axis k's own (d weight / d x_k).
template <int N, bool Grad>
float cornerWeight(const Axis* ax, int corner, float* slope)
{
    float weight = 1.0f;
    for (int k = 0; k < N; ++k)
        weight *= ((corner >> k) & 1) ? ax[k].w : 1.0f - ax[k].w;
    if constexpr (Grad)
        for (int k = 0; k < N; ++k) {
            int bit = (corner >> k) & 1;
            float wk = bit ? ax[k].w : 1.0f - ax[k].w;
            float others;
            if (wk != 0.0f) {
                others = weight / wk;
            } else {
                others = 1.0f;
                for (int m = 0; m < N; ++m)
                    if (m != k)
                        others *= ((corner >> m) & 1) ? ax[m].w : 1.0f - ax[m].w;
            }
            slope[k] = others * (bit ? ax[k].dw : -ax[k].dw);
        }
    return weight;
}

// Every gradient of an N-dimensional lattice, by the low bits of its hash.
template <int N>
struct GradientTable {
    static constexpr uint32_t kMask = N == 1 ? 15 : (N == 2 ? 7 : (N == 3 ? 15 : 31));
    float g[kMask + 1][N] = {};
    constexpr GradientTable()
    {
        for (uint32_t h = 0; h <= kMask; ++h) {
            float v[4] = {};
            noise_hash::gradient(h, N, v);
            for (int k = 0; k < N; ++k)
                g[h][k] = v[k];
        }
    }
};
template <int N>
constexpr GradientTable<N> kGradients{};

// The lattice hash of every corner of the cell, computed corner by corner in
// one straight loop so that the compiler runs several corners side by side
// in vector registers (the hash is most of a lattice noise's cost).
template <int N, bool Periodic>
void hashCorners(const Axis* ax, const int* period, uint32_t* h)
{
    for (int corner = 0; corner < (1 << N); ++corner) {
        uint32_t key[N];
        for (int k = 0; k < N; ++k) {
            int i = ax[k].base + ((corner >> k) & 1);
            if constexpr (Periodic)
                i = wrap(i, period[k]);
            key[k] = uint32_t(i);
        }
        h[corner] = noise_hash::hashKeys(key, N);
    }
}

// C channels at once (one for a float result, three for a triple): the
// lattice hash and the corner weights are shared, and each channel reads
// its own bits of the hash, as hashGradientLattice has it.
template <int N, int C, bool Grad, bool Periodic>
void perlinN(const float* x, const int* period, const int* channel, float* value, float* grad)
{
    Axis ax[N];
    for (int k = 0; k < N; ++k) {
        ax[k].base = floorToInt(x[k]);
        ax[k].f = x[k] - std::floor(x[k]);
        ax[k].w = fade(ax[k].f);
        ax[k].dw = fadeSlope(ax[k].f);
    }
    uint32_t hashes[1 << N];
    hashCorners<N, Periodic>(ax, period, hashes);
    float sum[C] = {};
    float dv[C][N] = {};
    for (int corner = 0; corner < (1 << N); ++corner) {
        float d[N];
        for (int k = 0; k < N; ++k)
            d[k] = ax[k].f - float((corner >> k) & 1);
        float slope[N];
        float weight = cornerWeight<N, Grad>(ax, corner, slope);
        uint32_t h = hashes[corner];
        for (int c = 0; c < C; ++c) {
            const float* g = kGradients<N>.g[(channel[c] > 0 ? h >> (8 * channel[c]) : h) & GradientTable<N>::kMask];
            float gd = 0.0f;
            for (int k = 0; k < N; ++k)
                gd += g[k] * d[k];
            sum[c] += weight * gd;
            if constexpr (Grad)
                for (int k = 0; k < N; ++k)
                    dv[c][k] += slope[k] * gd + weight * g[k];
        }
    }
    float s = kScale[N];
    for (int c = 0; c < C; ++c) {
        if constexpr (Grad)
            for (int k = 0; k < N; ++k)
                grad[c * 4 + k] = dv[c][k] * s;
        value[c] = std::clamp(sum[c] * s, -1.0f, 1.0f);
    }
}

template <int C>
void perlinChannels(int dims, const float* x, const int* period, const int* channel, float* value, float* grad)
{
    // One instance per shape, so the loops over axes and corners unroll.
    auto run = [&](auto dimTag) {
        constexpr int N = decltype(dimTag)::value;
        if (grad)
            period ? perlinN<N, C, true, true>(x, period, channel, value, grad)
                   : perlinN<N, C, true, false>(x, period, channel, value, grad);
        else
            period ? perlinN<N, C, false, true>(x, period, channel, value, grad)
                   : perlinN<N, C, false, false>(x, period, channel, value, grad);
    };
    switch (dims) {
    case 1: run(std::integral_constant<int, 1>{}); break;
    case 2: run(std::integral_constant<int, 2>{}); break;
    case 3: run(std::integral_constant<int, 3>{}); break;
    default: run(std::integral_constant<int, 4>{}); break;
    }
}

}  // namespace

float perlin(int dims, const float* x, const int* period, int channel, float* grad)
{
    float value;
    perlinChannels<1>(dims, x, period, &channel, &value, grad);
    return value;
}

void perlinTriple(int dims, const float* x, const int* period, float* value, float* grad)
{
    constexpr int kChannels[3] = {0, 1, 2};
    perlinChannels<3>(dims, x, period, kChannels, value, grad);
}

}  // namespace zosl::stdlib::noise_kinds
