// Gradient ("Perlin") noise: a gradient per lattice point, blended over the
// surrounding cell with the quintic fade so value, slope and curvature are
// continuous across cell borders.

#include "shadinglang/stdlib/noise_hash.h"
#include "shadinglang/stdlib/noise_kinds.h"

#include <algorithm>
#include <cmath>

namespace zosl::stdlib::noise_kinds {

namespace {

float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float fadeSlope(float t) { return 30.0f * t * t * (t - 1.0f) * (t - 1.0f); }

// Scales that bring each dimension's extremes to about +-1.
constexpr float kScale[5] = {0.0f, 0.25f, 0.6616f, 0.9820f, 0.8344f};

int wrap(int i, int p) { return ((i % p) + p) % p; }

template <int N>
float perlinN(const float* x, const int* period, int channel, float* grad)
{
    int base[N];
    float f[N], w[N], dw[N];
    for (int k = 0; k < N; ++k) {
        base[k] = floorToInt(x[k]);
        f[k] = x[k] - std::floor(x[k]);
        w[k] = fade(f[k]);
        dw[k] = fadeSlope(f[k]);
    }
    float value = 0.0f;
    float dv[N] = {};
    for (int corner = 0; corner < (1 << N); ++corner) {
        int ijk[N];
        float d[N];
        float weight = 1.0f;
        for (int k = 0; k < N; ++k) {
            int bit = (corner >> k) & 1;
            ijk[k] = base[k] + bit;
            if (period)
                ijk[k] = wrap(ijk[k], period[k]);
            d[k] = f[k] - float(bit);
            weight *= bit ? w[k] : 1.0f - w[k];
        }
        float g[4];
        noise_hash::gradient(noise_hash::hashGradientLattice(ijk, N, channel), N, g);
        float gd = 0.0f;
        for (int k = 0; k < N; ++k)
            gd += g[k] * d[k];
        value += weight * gd;
        if (grad) {
            for (int k = 0; k < N; ++k) {
                // d(weight)/dx_k: replace factor k by its slope.
                int bit = (corner >> k) & 1;
                float wk = bit ? w[k] : 1.0f - w[k];
                float others = wk != 0.0f ? weight / wk : 0.0f;
                if (wk == 0.0f) {
                    others = 1.0f;
                    for (int m = 0; m < N; ++m)
                        if (m != k)
                            others *= ((corner >> m) & 1) ? w[m] : 1.0f - w[m];
                }
                dv[k] += others * (bit ? dw[k] : -dw[k]) * gd + weight * g[k];
            }
        }
    }
    float s = kScale[N];
    if (grad)
        for (int k = 0; k < N; ++k)
            grad[k] = dv[k] * s;
    return std::clamp(value * s, -1.0f, 1.0f);
}

}  // namespace

float perlin(int dims, const float* x, const int* period, int channel, float* grad)
{
    switch (dims) {
    case 1: return perlinN<1>(x, period, channel, grad);
    case 2: return perlinN<2>(x, period, channel, grad);
    case 3: return perlinN<3>(x, period, channel, grad);
    default: return perlinN<4>(x, period, channel, grad);
    }
}

}  // namespace zosl::stdlib::noise_kinds
