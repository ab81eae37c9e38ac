#pragma once
// The individual noise algorithms behind noise.h. Each returns the value for
// one output channel (-1 for a float result, 0..2 for the components of a
// triple) and, when grad is not null, the partial derivatives with respect to
// each of the `dims` coordinates.

#include "shadinglang/stdlib/noise.h"

#include <cmath>

namespace zosl::stdlib::noise_kinds {

// floor(x) as an int; NaN gives 0 and huge values saturate at +-2^30 (far
// beyond where float coordinates still have a fractional part), so neighbour
// and period arithmetic on the result cannot overflow.
inline int floorToInt(float x)
{
    constexpr float kLimit = 1073741824.0f;
    float f = std::floor(x);
    if (f > -kLimit && f < kLimit)
        return int(f);
    if (f >= kLimit)
        return 1 << 30;
    return f <= -kLimit ? -(1 << 30) : 0;  // NaN: 0
}

// Signed gradient noise in [-1, 1]. period: whole-number periods per
// coordinate, or null for no wrapping.
float perlin(int dims, const float* x, const int* period, int channel, float* grad);
// The three channels of a triple result at once (what three calls with
// channels 0, 1, 2 give): value[3] and, when grad is not null, channel c's
// partials at grad[4 * c].
void perlinTriple(int dims, const float* x, const int* period, float* value, float* grad);

// One shape of perlin() and perlinTriple() without periods or partials:
// N coordinates, C channels (1: the float result, 3: a triple's), each
// value exactly as those give it. Instantiated for N 1..4 and C 1, 3.
template <int N, int C>
void perlinValue(const float* x, float* value);

// Signed simplex noise in [-1, 1].
float simplex(int dims, const float* x, int channel, float* grad);

// Constant per unit cell, [0, 1).
float cell(int dims, const float* x, const int* period, int channel);

// A different value at every input, [0, 1).
float hash(int dims, const float* x, const float* period, int channel);

// Sparse Gabor convolution noise, roughly [-1, 1]. dxdx/dxdy: the screen
// derivatives of each coordinate, used to filter out frequencies the pixel
// footprint cannot show (may be null). period: null or whole per-coordinate
// periods, counted in cells of the kernel's radius (about 0.79 units at the
// default bandwidth), not in units.
float gabor(int dims, const float* x, const float* dxdx, const float* dxdy, const int* period, int channel,
            const NoiseOptions& opt, float* grad);

// Size of gabor noise's cells (its kernel radius) for these options.
float gaborCellSize(const NoiseOptions& opt);

}  // namespace zosl::stdlib::noise_kinds
