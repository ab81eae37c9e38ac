#pragma once
// Counter-based random numbers: a value depends only on (seed, index), so an
// image does not depend on which thread rendered which tile.
#include <cstdint>

namespace ZephraUtils {

constexpr uint64_t mixBits(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

constexpr uint64_t hashCombine(uint64_t seed, uint64_t v) {
    return mixBits(seed ^ (v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)));
}

// Uniform in [0, 1): the top 24 bits as a float mantissa.
constexpr float toUnitFloat(uint64_t h) { return float(h >> 40) * (1.0f / 16777216.0f); }

constexpr float sampleAt(uint64_t seed, uint64_t index) { return toUnitFloat(hashCombine(seed, index)); }

} // namespace ZephraUtils
