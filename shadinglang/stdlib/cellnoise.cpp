// The two discrete noises: one value per unit cell, and one per exact input.

#include "shadinglang/stdlib/noise_hash.h"
#include "shadinglang/stdlib/noise_kinds.h"

#include <cmath>

namespace zosl::stdlib::noise_kinds {

float cell(int dims, const float* x, const int* period, int channel)
{
    int ijk[4];
    for (int k = 0; k < dims; ++k) {
        int i = floorToInt(x[k]);
        if (period)
            i = ((i % period[k]) + period[k]) % period[k];
        ijk[k] = i;
    }
    return noise_hash::toUnit(noise_hash::hashLattice(ijk, dims, channel));
}

float hash(int dims, const float* x, const float* period, int channel)
{
    uint32_t k[5];
    for (int i = 0; i < dims; ++i) {
        float v = x[i];
        if (period) {
            // As for the lattice noises, a period below 1 means 1.
            float p = period[i] >= 1.0f ? period[i] : 1.0f;
            v = std::fmod(v, p);
            if (v < 0.0f)
                v += p;
        }
        k[i] = noise_hash::floatBits(v + 0.0f);  // +0 folds -0 into 0
    }
    int n = dims;
    if (channel >= 0)
        k[n++] = uint32_t(channel);
    return noise_hash::toUnit(noise_hash::hashKeys(k, n));
}

}  // namespace zosl::stdlib::noise_kinds
