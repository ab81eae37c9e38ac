#pragma once
// Random: the host's pseudo-random number generator.
#include <cstdint>

class Random {
public:
    explicit Random(unsigned seed = 1) { srand(seed); }
    void srand(unsigned seed);
    // A number in [0, RAND_MAX].
    int rand();
    // A float in [min, max).
    float getf(float max = 1.0f, float min = 0.0f);
    // An integer in [min, max).
    int get(int max = 0x7FFF + 1, int min = 0);

    static constexpr int RAND_MAX_VALUE = 0x7FFFFFFF;

private:
    std::uint64_t state_ = 0;
};
