#pragma once
// The library functions generated code calls (native_noise.h), compiled at
// run time from bitcode built with the runtime, so that they use everything
// the machine they run on offers (the runtime itself is built for any
// x86-64). A kernel is compiled once per compiler, when a group first calls
// it; groups call it by name.

#include <memory>
#include <string>

namespace llvm {
class LLVMContext;
class Module;
}  // namespace llvm

namespace OSL::pvt {

struct NoiseKernel;

// The module defining `kernel` alone, from the bitcode: the kernel exported,
// what it calls internal to the module. Null, with the reason, if the
// bitcode is missing, does not read or lacks the kernel.
std::unique_ptr<llvm::Module> kernel_module(llvm::LLVMContext& ctx, const NoiseKernel& kernel, std::string& why);

// Has the calls in `m` to `kernel` call its compiled form in this process
// instead, through its address.
void call_kernel_at_address(llvm::Module& m, const NoiseKernel& kernel);

}  // namespace OSL::pvt
