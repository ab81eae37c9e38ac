/*
 * Runs one 64-bit state that srand reseeds; getf and get scale the 31-bit outputs of rand into a
 * requested range.
 */
#include "platform/host/random.h"

void Random::srand(unsigned seed) { state_ = 0x9E3779B97F4A7C15ull ^ (std::uint64_t(seed) * 0xBF58476D1CE4E5B9ull); }

// splitmix64: small, fast and statistically sound for a host's general use.
int Random::rand() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Keeping the top 31 bits gives a value in [0, RAND_MAX_VALUE].
    return int(z >> 33);
}

float Random::getf(float max, float min) {
    const double unit = double(rand()) / (double(RAND_MAX_VALUE) + 1.0);
    float r = float(min + unit * (double(max) - double(min)));
    // Float rounding can land exactly on max, which is mapped to min to keep the range half-open.
    return r < max ? r : min;
}

int Random::get(int max, int min) {
    // An empty or inverted range returns min.
    if (max <= min) return min;
    return min + int(std::uint64_t(rand()) % std::uint64_t(max - min));
}
