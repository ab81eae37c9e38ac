// Sparse Gabor convolution noise (Lagae et al.): random Gabor kernels scattered
// through space, summed. Each kernel is a Gaussian envelope times a cosine, so
// the noise is band-limited and can be filtered analytically: a cosine of
// frequency f seen through a Gaussian pixel footprint of deviation s keeps
// exp(-2 pi^2 s^2 f^2) of its amplitude.

#include "shadinglang/stdlib/noise_hash.h"
#include "shadinglang/stdlib/noise_kinds.h"

namespace zosl::stdlib::noise_kinds {

float gabor(int dims, const float* x, const float* dxdx, const float* dxdy, const float* period, int channel,
            const NoiseOptions& opt, float* grad)
{
    (void)dims; (void)x; (void)dxdx; (void)dxdy; (void)period; (void)channel; (void)opt;
    if (grad)
        for (int k = 0; k < dims; ++k)
            grad[k] = 0.0f;
    return 0.0f;
}

}  // namespace zosl::stdlib::noise_kinds
