#pragma once
// The noise functions of the shading language: one entry point per result kind
// (float or triple, plain or with derivatives, periodic or not) over 1 to 4
// input dimensions, dispatching on the noise kind.
//
// Coordinates are passed as an array of `dims` values: (x), (x, y), (px, py, pz)
// or (px, py, pz, t). Periods use the same layout.

#include "shadinglang/stdlib/dual.h"

#include <cstdint>
#include <string_view>

namespace zosl::stdlib {

enum class NoiseKind : uint8_t {
    Perlin,    // signed gradient noise, [-1, 1], 0 at lattice points
    UPerlin,   // (perlin + 1) / 2
    Cell,      // constant per unit cell, [0, 1)
    Hash,      // different value at every input, [0, 1)
    Simplex,   // signed simplex noise, [-1, 1]
    USimplex,  // (simplex + 1) / 2
    Gabor,     // sparse Gabor convolution noise, filtered by the input derivatives
};

// Accepts the names shaders use: "perlin", "snoise", "uperlin", "noise",
// "cell", "cellnoise", "hash", "hashnoise", "simplex", "usimplex", "gabor".
// Returns false for an unknown name.
bool noiseKindFromName(std::string_view name, NoiseKind& kind);

// Optional arguments of gabor noise (ignored by the other kinds).
struct NoiseOptions {
    int anisotropic = 0;  // 0 isotropic, 1 anisotropic along direction, 2 hybrid
    Vec3 direction = Vec3(1.0f, 0.0f, 0.0f);
    float bandwidth = 1.0f;
    float impulses = 16.0f;
    int doFilter = 1;
};

// Sets one option by the name a shader passes; false for an unknown name or
// a value of the wrong kind (the caller reports it).
bool setNoiseOption(NoiseOptions& opt, std::string_view name, const float* values, int count, bool isInt);

float noiseFloat(NoiseKind kind, int dims, const float* x, const NoiseOptions& opt = {});
Vec3 noiseTriple(NoiseKind kind, int dims, const float* x, const NoiseOptions& opt = {});
Dualf noiseFloat(NoiseKind kind, int dims, const Dualf* x, const NoiseOptions& opt = {});
Dual3 noiseTriple(NoiseKind kind, int dims, const Dualf* x, const NoiseOptions& opt = {});

// Periodic variants: the pattern repeats with period[i] along coordinate i.
// Periods are rounded to whole numbers (at least 1) for the lattice noises and
// gabor noise; gabor noise counts them in units of gaborPeriodUnit(). A hash
// period below 1 means 1.
float pnoiseFloat(NoiseKind kind, int dims, const float* x, const float* period, const NoiseOptions& opt = {});
Vec3 pnoiseTriple(NoiseKind kind, int dims, const float* x, const float* period, const NoiseOptions& opt = {});
Dualf pnoiseFloat(NoiseKind kind, int dims, const Dualf* x, const float* period, const NoiseOptions& opt = {});
Dual3 pnoiseTriple(NoiseKind kind, int dims, const Dualf* x, const float* period, const NoiseOptions& opt = {});

// The length one period step of gabor noise covers: its kernel radius, which
// the bandwidth sets (about 0.79 at the default bandwidth of 1).
float gaborPeriodUnit(const NoiseOptions& opt);

// The integer hash() of 1 to 4 float coordinates, and of an int.
int hashCoords(int dims, const float* x);
int hashInt(int i);

}  // namespace zosl::stdlib
