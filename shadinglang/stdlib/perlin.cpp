// Gradient ("Perlin") noise: a gradient per lattice point, blended over the
// surrounding cell with the quintic fade so value, slope and curvature are
// continuous across cell borders.

#include "shadinglang/stdlib/noise_hash.h"
#include "shadinglang/stdlib/noise_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The value at the cell's interior point from its corners' values (corner
// bit k is axis k), blended axis by axis with lerp(a, b, w) = a + w (b - a)
// over the fade weights. Pairs (2i, 2i + 1) differ along the lowest axis
// left, so each pass halves the corners. Overwrites v.
template <int N>
[[gnu::always_inline]] inline float blendCorners(float* v, const float* w)
{
    #pragma GCC unroll 4
    for (int k = 0, n = 1 << N; k < N; ++k, n /= 2)
        #pragma GCC unroll 8
        for (int i = 0; i < n / 2; ++i)
            v[i] = v[2 * i] + w[k] * (v[2 * i + 1] - v[2 * i]);
    return v[0];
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
    float corners[C][1 << N];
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
            corners[c][corner] = gd;
            if constexpr (Grad)
                for (int k = 0; k < N; ++k)
                    dv[c][k] += slope[k] * gd + weight * g[k];
        }
    }
    // The value exactly as the value-only form blends it, so dropping
    // derivatives changes no result.
    float w[N];
    for (int k = 0; k < N; ++k)
        w[k] = ax[k].w;
    float s = kScale[N];
    for (int c = 0; c < C; ++c) {
        if constexpr (Grad)
            for (int k = 0; k < N; ++k)
                grad[c * 4 + k] = dv[c][k] * s;
        value[c] = std::clamp(blendCorners<N>(corners[c], w) * s, -1.0f, 1.0f);
    }
}

// Four lattice points' hash words side by side in one vector register.
using Words4 = uint32_t __attribute__((vector_size(16)));
constexpr int kLanes = 4;

// The lookup3 hash of every corner of the cell, given each axis' lower and
// upper lattice coordinate: hashKeys of the corner's keys exactly, four
// corners at a time. Corners differing only in the fourth axis share the
// mixing round over the first three keys, so a 4D cell mixes 8 times, not 16.
// h has room for at least kLanes words.
template <int N>
void hashCellCorners(const uint32_t* lo, const uint32_t* hi, uint32_t* h)
{
    using noise_hash::final;
    using noise_hash::mix;
    constexpr int kCorners = 1 << N;
    constexpr uint32_t kInit = 0xdeadbeefu + (uint32_t(N) << 2) + noise_hash::kSeed;
    // Axis k's keys of corners first..first + 3: corner bit k picks hi.
    auto keys = [&](int first, int k) {
        constexpr Words4 kLane = {0, 1, 2, 3};
        Words4 bit = ((kLane + uint32_t(first)) >> k) & 1u;
        return lo[k] + (-bit & (hi[k] - lo[k]));
    };
    auto store = [&](int first, const Words4& c) { std::memcpy(h + first, &c, sizeof(c)); };
    if constexpr (N == 4) {
        constexpr int kMixed = 8;  // the corners of the first three axes
        Words4 a[2], b[2], c[2];
        for (int half = 0; half < 2; ++half) {
            int first = half * kLanes;
            a[half] = kInit + keys(first, 0);
            b[half] = kInit + keys(first, 1);
            c[half] = kInit + keys(first, 2);
            mix(a[half], b[half], c[half]);
        }
        for (int first = 0; first < kCorners; first += kLanes) {
            int half = (first % kMixed) / kLanes;
            Words4 ta = a[half] + keys(first, 3), tb = b[half], tc = c[half];
            final(ta, tb, tc);
            store(first, tc);
        }
    } else {
        for (int first = 0; first < kCorners; first += kLanes) {
            Words4 a = kInit + keys(first, 0), b = Words4{} + kInit, c = Words4{} + kInit;
            if constexpr (N >= 2)
                b += keys(first, 1);
            if constexpr (N >= 3)
                c += keys(first, 2);
            final(a, b, c);
            store(first, c);
        }
    }
}

// Value-only gradient noise of C channels: each corner's gradient dotted
// with the offset to it, blended axis by axis with lerp(a, b, w) =
// a + w (b - a) over the fade weights. Periodic lattice coordinates are
// wrapped once per axis rather than once per corner.
template <int N, int C, bool Periodic>
void perlinValueN(const float* x, const int* period, const int* channel, float* value)
{
    constexpr int kCorners = 1 << N;
    float f[N], w[N];
    uint32_t lo[N], hi[N];
    for (int k = 0; k < N; ++k) {
        int base = floorToInt(x[k]);
        f[k] = x[k] - std::floor(x[k]);
        w[k] = fade(f[k]);
        lo[k] = uint32_t(Periodic ? wrap(base, period[k]) : base);
        hi[k] = uint32_t(Periodic ? wrap(base + 1, period[k]) : base + 1);
    }
    uint32_t hashes[std::max(kCorners, kLanes)];
    hashCellCorners<N>(lo, hi, hashes);
    float v[C][kCorners];
    #pragma GCC unroll 16
    for (int corner = 0; corner < kCorners; ++corner) {
        float d[N];
        for (int k = 0; k < N; ++k)
            d[k] = ((corner >> k) & 1) ? f[k] - 1.0f : f[k];
        for (int c = 0; c < C; ++c) {
            uint32_t h = channel[c] > 0 ? hashes[corner] >> (8 * channel[c]) : hashes[corner];
            const float* g = kGradients<N>.g[h & GradientTable<N>::kMask];
            float gd = 0.0f;
            for (int k = 0; k < N; ++k)
                gd += g[k] * d[k];
            v[c][corner] = gd;
        }
    }
    for (int c = 0; c < C; ++c)
        value[c] = std::clamp(blendCorners<N>(v[c], w) * kScale[N], -1.0f, 1.0f);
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
            period ? perlinValueN<N, C, true>(x, period, channel, value)
                   : perlinValueN<N, C, false>(x, period, channel, value);
    };
    switch (dims) {
    case 1: run(std::integral_constant<int, 1>{}); break;
    case 2: run(std::integral_constant<int, 2>{}); break;
    case 3: run(std::integral_constant<int, 3>{}); break;
    default: run(std::integral_constant<int, 4>{}); break;
    }
}

}  // namespace

template <int N, int C>
void perlinValue(const float* x, float* value)
{
    constexpr int kChannels[3] = {0, 1, 2};
    constexpr int kFloat = -1;
    perlinValueN<N, C, false>(x, nullptr, C == 1 ? &kFloat : kChannels, value);
}
template void perlinValue<1, 1>(const float*, float*);
template void perlinValue<2, 1>(const float*, float*);
template void perlinValue<3, 1>(const float*, float*);
template void perlinValue<4, 1>(const float*, float*);
template void perlinValue<1, 3>(const float*, float*);
template void perlinValue<2, 3>(const float*, float*);
template void perlinValue<3, 3>(const float*, float*);
template void perlinValue<4, 3>(const float*, float*);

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
