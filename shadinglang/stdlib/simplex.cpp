// Simplex noise: gradients at the corners of the simplex containing the point
// (after skewing space so simplices map onto a cubic lattice), each fading out
// radially as (r^2 - d^2)^4, so only N+1 corners contribute instead of 2^N.
// Derivatives are analytic: d/dx of t^4 (g.d) with t = r^2 - |d|^2 is
// -8 t^3 (g.d) d + t^4 g.

#include "shadinglang/stdlib/noise_hash.h"
#include "shadinglang/stdlib/noise_kinds.h"

namespace zosl::stdlib::noise_kinds {

namespace {

// Gradient sets: 8 directions in 2D, the 12 cube edge midpoints (4 repeated
// to make 16) in 3D, and the 32 edge midpoints of the 4D hypercube.
constexpr float kGradients2[8][2] = {{-1, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}};
constexpr float kGradients3[16][3] = {
    {1, 0, 1},  {0, 1, 1},  {-1, 0, 1},  {0, -1, 1},  {1, 0, -1}, {0, 1, -1}, {-1, 0, -1}, {0, -1, -1},
    {1, -1, 0}, {1, 1, 0},  {-1, 1, 0},  {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1}, {0, 1, -1},  {0, -1, -1},
};
constexpr float kGradients4[32][4] = {
    {0, 1, 1, 1},   {0, 1, 1, -1},   {0, 1, -1, 1},   {0, 1, -1, -1},  {0, -1, 1, 1},  {0, -1, 1, -1},
    {0, -1, -1, 1}, {0, -1, -1, -1}, {1, 0, 1, 1},    {1, 0, 1, -1},   {1, 0, -1, 1},  {1, 0, -1, -1},
    {-1, 0, 1, 1},  {-1, 0, 1, -1},  {-1, 0, -1, 1},  {-1, 0, -1, -1}, {1, 1, 0, 1},   {1, 1, 0, -1},
    {1, -1, 0, 1},  {1, -1, 0, -1},  {-1, 1, 0, 1},   {-1, 1, 0, -1},  {-1, -1, 0, 1}, {-1, -1, 0, -1},
    {1, 1, 1, 0},   {1, 1, -1, 0},   {1, -1, 1, 0},   {1, -1, -1, 0},  {-1, 1, 1, 0},  {-1, 1, -1, 0},
    {-1, -1, 1, 0}, {-1, -1, -1, 0},
};

// Per dimension: the skew F = (sqrt(N+1) - 1) / N and unskew
// G = (1 - 1/sqrt(N+1)) / N factors, the squared radius of a corner's
// influence, and the scale that brings the extremes to about +-1. The
// factors are the single-precision literals, so lattice coordinates round
// the same way on every platform.
struct SimplexShape {
    float skew;
    float unskew;
    float radius2;
    float scale;
    // Which of two equal offsets is walked first: 3D walks the lower axis
    // first, 2D and 4D the higher one (it only matters on the exact diagonals).
    bool tieToLowerAxis;
};
constexpr SimplexShape kShapes[5] = {
    {},
    {.skew = 0.0f, .unskew = 0.0f, .radius2 = 1.0f, .scale = 0.36f, .tieToLowerAxis = false},
    {.skew = 0.366025403f, .unskew = 0.211324865f, .radius2 = 0.5f, .scale = 64.0f, .tieToLowerAxis = false},
    {.skew = 0.333333333f, .unskew = 0.166666667f, .radius2 = 0.5f, .scale = 68.0f, .tieToLowerAxis = true},
    {.skew = 0.309016994f, .unskew = 0.138196601f, .radius2 = 0.5f, .scale = 54.0f, .tieToLowerAxis = false},
};

// The lattice hash: the final mix of Bob Jenkins' lookup3 over up to three
// keys, with further keys folded in by hashing them first.
uint32_t scramble(uint32_t a, uint32_t b = 0, uint32_t c = 0)
{
    c ^= 0xdeadbeefu;
    noise_hash::final(a, b, c);
    return c;
}

uint32_t cornerHash(const int* ijk, int dims, uint32_t seed)
{
    auto key = [&](int k) { return uint32_t(ijk[k]); };
    switch (dims) {
    case 1: return scramble(key(0), seed);
    case 2: return scramble(key(0), key(1), seed);
    case 3: return scramble(key(0), key(1), scramble(key(2), seed));
    default: return scramble(key(0), key(1), scramble(key(2), key(3), seed));
    }
}

// Gradient of a corner: magnitudes 1..8 of either sign in 1D, else a table
// entry.
void cornerGradient(const int* ijk, int dims, uint32_t seed, float* g)
{
    uint32_t h = cornerHash(ijk, dims, seed);
    switch (dims) {
    case 1: {
        float m = 1.0f + float(h & 7);
        g[0] = (h & 8) ? -m : m;
        return;
    }
    case 2:
        for (int k = 0; k < 2; ++k)
            g[k] = kGradients2[h & 7][k];
        return;
    case 3:
        for (int k = 0; k < 3; ++k)
            g[k] = kGradients3[h & 15][k];
        return;
    default:
        for (int k = 0; k < 4; ++k)
            g[k] = kGradients4[h & 31][k];
        return;
    }
}

// Offsets of the first corner: skew the point, floor, and unskew the cell
// origin back. In 1D the skew is 0 and this is floor(x), x - floor(x).
template <int N>
void cellOrigin(const float* x, const SimplexShape& shape, int* base, float* d0)
{
    float s = 0.0f;
    for (int k = 0; k < N; ++k)
        s += x[k];
    s *= shape.skew;
    int sum = 0;
    for (int k = 0; k < N; ++k) {
        base[k] = floorToInt(x[k] + s);
        sum += base[k];
    }
    float t = float(sum) * shape.unskew;
    for (int k = 0; k < N; ++k)
        d0[k] = x[k] - (float(base[k]) - t);
}

// Rank of each axis by its offset (N-1 for the largest): corner c of the
// simplex has moved one step along the axes of rank >= N - c.
template <int N>
void axisRanks(const float* d0, bool tieToLowerAxis, int* rank)
{
    for (int k = 0; k < N; ++k)
        rank[k] = 0;
    for (int a = 0; a < N; ++a)
        for (int b = a + 1; b < N; ++b) {
            bool aFirst = tieToLowerAxis ? d0[a] >= d0[b] : d0[a] > d0[b];
            ++rank[aFirst ? a : b];
        }
}

template <int N>
float simplexN(const float* x, uint32_t seed, float* grad)
{
    const SimplexShape& shape = kShapes[N];
    int base[N], rank[N];
    float d0[N];
    cellOrigin<N>(x, shape, base, d0);
    axisRanks<N>(d0, shape.tieToLowerAxis, rank);

    float value = 0.0f;
    float slopeRadial[N] = {};  // sum of t^3 (g.d) d
    float slopeGradient[N] = {};  // sum of t^4 g
    for (int c = 0; c <= N; ++c) {
        int ijk[N];
        float d[N];
        float t = shape.radius2;
        for (int k = 0; k < N; ++k) {
            int step = rank[k] >= N - c ? 1 : 0;
            ijk[k] = base[k] + step;
            d[k] = d0[k] - float(step) + float(c) * shape.unskew;
            t -= d[k] * d[k];
        }
        if (t <= 0.0f)
            continue;
        float g[N];
        cornerGradient(ijk, N, seed, g);
        float gd = 0.0f;
        for (int k = 0; k < N; ++k)
            gd += g[k] * d[k];
        float t2 = t * t, t4 = t2 * t2;
        value += t4 * gd;
        if (grad)
            for (int k = 0; k < N; ++k) {
                slopeRadial[k] += t2 * t * gd * d[k];
                slopeGradient[k] += t4 * g[k];
            }
    }
    if (grad)
        for (int k = 0; k < N; ++k)
            grad[k] = (-8.0f * slopeRadial[k] + slopeGradient[k]) * shape.scale;
    return shape.scale * value;
}

}  // namespace

float simplex(int dims, const float* x, int channel, float* grad)
{
    // A float result uses the first channel's pattern.
    uint32_t seed = uint32_t(channel > 0 ? channel : 0);
    switch (dims) {
    case 1: return simplexN<1>(x, seed, grad);
    case 2: return simplexN<2>(x, seed, grad);
    case 3: return simplexN<3>(x, seed, grad);
    default: return simplexN<4>(x, seed, grad);
    }
}

}  // namespace zosl::stdlib::noise_kinds
