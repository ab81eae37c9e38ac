#pragma once
// Signed gradient noise without derivatives or periods, one function per
// shape (coordinates, channels), so that generated code calls
// the shape it needs straight away, with nothing to dispatch on. Each also
// exists as bitcode (see CMakeLists.txt and native_kernels.h), compiled for
// the machine that runs it.

namespace OSL::pvt {

// A function generated code can call: by name when the back end has
// compiled it from bitcode, else at its address in this process. All have
// the signature void(const float* x, float* out).
struct NoiseKernel {
    const char* name;
    void* address;
};

// Noise of `dims` (1..4) plain coordinates into `channels` (1 or 3) values
// in [-1, 1], each as noiseFloat or noiseTriple gives it. Null for another
// shape.
const NoiseKernel* gradient_noise_kernel(int dims, int channels);

}  // namespace OSL::pvt
