// Simplex noise: gradients at the corners of the simplex containing the point
// (after skewing space so simplices map onto a cubic lattice), each fading out
// radially, so only N+1 corners contribute instead of 2^N.

#include "shadinglang/stdlib/noise_hash.h"
#include "shadinglang/stdlib/noise_kinds.h"

#include <algorithm>
#include <cmath>

namespace zosl::stdlib::noise_kinds {

namespace {

// Scales that bring each dimension's extremes to about +-1.
constexpr float kScale[5] = {0.0f, 0.395f, 45.0f, 74.0f, 62.0f};
// Squared radius of each corner's influence. Beyond 0.5 a corner would reach
// into simplices it is not part of and the noise would show seams.
constexpr float kRadius2[5] = {0.0f, 1.0f, 0.5f, 0.5f, 0.5f};

float simplex1(float x, int channel, float* grad)
{
    int i0 = floorToInt(x);
    float value = 0.0f, slope = 0.0f;
    for (int c = 0; c < 2; ++c) {
        int i = i0 + c;
        float d = x - float(i);
        float t = 1.0f - d * d;
        if (t <= 0.0f)
            continue;
        float g;
        noise_hash::gradient(noise_hash::hashLattice(&i, 1, channel), 1, &g);
        float t2 = t * t, t4 = t2 * t2;
        value += t4 * g * d;
        slope += -8.0f * t2 * t * d * g * d + t4 * g;
    }
    if (grad)
        grad[0] = slope * kScale[1];
    return std::clamp(value * kScale[1], -1.0f, 1.0f);
}

template <int N>
float simplexN(const float* x, int channel, float* grad)
{
    const float n1 = float(N + 1);
    const float F = (std::sqrt(n1) - 1.0f) / float(N);
    const float G = (1.0f - 1.0f / std::sqrt(n1)) / float(N);

    float s = 0.0f;
    for (int k = 0; k < N; ++k)
        s += x[k];
    s *= F;
    int base[N];
    float t = 0.0f;
    for (int k = 0; k < N; ++k) {
        base[k] = floorToInt(x[k] + s);
        t += float(base[k]);
    }
    t *= G;
    float x0[N];
    for (int k = 0; k < N; ++k)
        x0[k] = x[k] - (float(base[k]) - t);

    // Walk from the cell's origin corner along the axes in order of
    // decreasing offset: that path visits the corners of the simplex.
    int order[N];
    for (int k = 0; k < N; ++k)
        order[k] = k;
    std::sort(order, order + N, [&](int a, int b) { return x0[a] > x0[b]; });

    int offset[N] = {};
    float value = 0.0f;
    float dv[N] = {};
    for (int c = 0; c <= N; ++c) {
        if (c > 0)
            offset[order[c - 1]] = 1;
        float d[N];
        float r2 = kRadius2[N];
        int ijk[N];
        for (int k = 0; k < N; ++k) {
            d[k] = x0[k] - float(offset[k]) + float(c) * G;
            r2 -= d[k] * d[k];
            ijk[k] = base[k] + offset[k];
        }
        if (r2 <= 0.0f)
            continue;
        float g[4];
        noise_hash::gradient(noise_hash::hashLattice(ijk, N, channel), N, g);
        float gd = 0.0f;
        for (int k = 0; k < N; ++k)
            gd += g[k] * d[k];
        float t2 = r2 * r2, t4 = t2 * t2;
        value += t4 * gd;
        if (grad)
            for (int k = 0; k < N; ++k)
                dv[k] += -8.0f * t2 * r2 * d[k] * gd + t4 * g[k];
    }
    if (grad)
        for (int k = 0; k < N; ++k)
            grad[k] = dv[k] * kScale[N];
    return std::clamp(value * kScale[N], -1.0f, 1.0f);
}

}  // namespace

float simplex(int dims, const float* x, int channel, float* grad)
{
    switch (dims) {
    case 1: return simplex1(x[0], channel, grad);
    case 2: return simplexN<2>(x, channel, grad);
    case 3: return simplexN<3>(x, channel, grad);
    default: return simplexN<4>(x, channel, grad);
    }
}

}  // namespace zosl::stdlib::noise_kinds
