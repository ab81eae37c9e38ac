#pragma once
// The hash and the gradient choices every noise kind is built on, kept in one
// place so a different pattern (for example one matching another renderer's
// noise bit for bit) can be swapped in without touching the noise algorithms.
//
// The hash is Bob Jenkins' lookup3 "hashword" over 32-bit keys with seed 13.

#include <bit>
#include <cstdint>

namespace zosl::stdlib::noise_hash {

inline constexpr uint32_t kSeed = 13;

// The steps are written for any 32-bit word type, so that a vector of
// words (several lattice points at once) goes through the same code.
template <class Word>
constexpr Word rot(Word x, int k) { return (x << k) | (x >> (32 - k)); }

template <class Word>
constexpr void mix(Word& a, Word& b, Word& c)
{
    a -= c; a ^= rot(c, 4);  c += b;
    b -= a; b ^= rot(a, 6);  a += c;
    c -= b; c ^= rot(b, 8);  b += a;
    a -= c; a ^= rot(c, 16); c += b;
    b -= a; b ^= rot(a, 19); a += c;
    c -= b; c ^= rot(b, 4);  b += a;
}

template <class Word>
constexpr void final(Word& a, Word& b, Word& c)
{
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
}

// Hash of n (1..6) keys.
constexpr uint32_t hashKeys(const uint32_t* k, int n)
{
    uint32_t a, b, c;
    a = b = c = 0xdeadbeefu + (uint32_t(n) << 2) + kSeed;
    while (n > 3) {
        a += k[0];
        b += k[1];
        c += k[2];
        mix(a, b, c);
        n -= 3;
        k += 3;
    }
    switch (n) {
    case 3: c += k[2]; [[fallthrough]];
    case 2: b += k[1]; [[fallthrough]];
    case 1: a += k[0]; final(a, b, c); break;
    default: break;
    }
    return c;
}

inline uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }

// Maps a hash to [0, 1).
inline float toUnit(uint32_t h) { return float(h >> 8) * (1.0f / 16777216.0f); }

// Hash of a lattice point, optionally salted by the output channel (0..2) so
// the three components of a triple result are independent.
inline uint32_t hashLattice(const int* ijk, int dims, int channel)
{
    uint32_t k[5];
    for (int i = 0; i < dims; ++i)
        k[i] = uint32_t(ijk[i]);
    int n = dims;
    if (channel >= 0)
        k[n++] = uint32_t(channel);
    return hashKeys(k, n);
}

// Hash of a lattice point for gradient noise: one hash per point, and each
// channel of a triple result reads its own byte-shifted bits of it.
inline uint32_t hashGradientLattice(const int* ijk, int dims, int channel)
{
    uint32_t h = hashLattice(ijk, dims, -1);
    return channel > 0 ? h >> (8 * channel) : h;
}

// Gradient of a lattice point for gradient noise, written into g[dims]. The
// sets are Perlin's: magnitudes 1..8 in 1D, (+-1, +-2) pairs in 2D, the cube
// edge midpoints in 3D and their 4D analogue.
constexpr void gradient(uint32_t h, int dims, float* g)
{
    switch (dims) {
    case 1: {
        float m = float(1 + (h & 7));
        g[0] = (h & 8) ? -m : m;
        break;
    }
    case 2: {
        uint32_t k = h & 7;
        float u = (k & 1) ? -1.0f : 1.0f;
        float v = (k & 2) ? -2.0f : 2.0f;
        if (k < 4) { g[0] = u; g[1] = v; }
        else { g[0] = v; g[1] = u; }
        break;
    }
    case 3: {
        uint32_t k = h & 15;
        g[0] = g[1] = g[2] = 0.0f;
        int ui = k < 8 ? 0 : 1;
        int vi = k < 4 ? 1 : ((k == 12 || k == 14) ? 0 : 2);
        g[ui] += (k & 1) ? -1.0f : 1.0f;
        g[vi] += (k & 2) ? -1.0f : 1.0f;
        break;
    }
    default: {
        uint32_t k = h & 31;
        g[0] = g[1] = g[2] = g[3] = 0.0f;
        int ui = k < 24 ? 0 : 1;
        int vi = k < 16 ? 1 : 2;
        int wi = k < 8 ? 2 : 3;
        g[ui] += (k & 1) ? -1.0f : 1.0f;
        g[vi] += (k & 2) ? -1.0f : 1.0f;
        g[wi] += (k & 4) ? -1.0f : 1.0f;
        break;
    }
    }
}

}  // namespace zosl::stdlib::noise_hash
