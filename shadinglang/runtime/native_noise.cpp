// Built twice: into the runtime, and to bitcode the native back end
// compiles for the host (see CMakeLists.txt). It may therefore include only
// the standard library's noise, nothing of the runtime's own.

#include "shadinglang/runtime/native_noise.h"

#include "shadinglang/stdlib/noise_kinds.h"

// Plain C names, which the bitcode and this build spell alike.
#define ZOSL_GRADIENT_KERNEL(N, C)                                                \
    extern "C" void zosl_gradient_noise_##N##_##C(const float* x, float* out)     \
    {                                                                             \
        zosl::stdlib::noise_kinds::perlinValue<N, C>(x, out);                     \
    }
ZOSL_GRADIENT_KERNEL(1, 1)
ZOSL_GRADIENT_KERNEL(2, 1)
ZOSL_GRADIENT_KERNEL(3, 1)
ZOSL_GRADIENT_KERNEL(4, 1)
ZOSL_GRADIENT_KERNEL(1, 3)
ZOSL_GRADIENT_KERNEL(2, 3)
ZOSL_GRADIENT_KERNEL(3, 3)
ZOSL_GRADIENT_KERNEL(4, 3)

namespace OSL::pvt {

namespace {

#define ZOSL_KERNEL_ENTRY(N, C)                                                                      \
    NoiseKernel                                                                                      \
    {                                                                                                \
        .name = "zosl_gradient_noise_" #N "_" #C, .address = reinterpret_cast<void*>(&zosl_gradient_noise_##N##_##C) \
    }
// [dims - 1][channels == 3]
const NoiseKernel kGradientKernels[4][2] = {
    {ZOSL_KERNEL_ENTRY(1, 1), ZOSL_KERNEL_ENTRY(1, 3)},
    {ZOSL_KERNEL_ENTRY(2, 1), ZOSL_KERNEL_ENTRY(2, 3)},
    {ZOSL_KERNEL_ENTRY(3, 1), ZOSL_KERNEL_ENTRY(3, 3)},
    {ZOSL_KERNEL_ENTRY(4, 1), ZOSL_KERNEL_ENTRY(4, 3)},
};

}  // namespace

const NoiseKernel* gradient_noise_kernel(int dims, int channels)
{
    if (dims < 1 || dims > 4 || (channels != 1 && channels != 3))
        return nullptr;
    return &kGradientKernels[dims - 1][channels == 3 ? 1 : 0];
}

}  // namespace OSL::pvt
