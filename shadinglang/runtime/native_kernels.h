#pragma once
// The library functions generated code calls (native_noise.h), compiled at
// run time from bitcode built with the runtime, so that they use everything
// the machine they run on offers (the runtime itself is built for any
// x86-64). A kernel is compiled once per process, when a group of any
// shading system first calls it; groups call it at its address.

#include <memory>
#include <string>

namespace llvm {
class Error;
class Module;
namespace orc {
class LLJIT;
}
}  // namespace llvm

namespace OSL::pvt {

struct NoiseKernel;

// What an LLVM error says, consuming it.
std::string error_text(llvm::Error err);

// A compiler for the machine at hand that finds the process's own maths
// where code calls it. What its session reports while linking (a symbol
// nowhere to be found) is appended to *errors. Null, with the reason, if
// there is none.
std::unique_ptr<llvm::orc::LLJIT> make_host_jit(const std::shared_ptr<std::string>& errors, std::string& why);

// The address of `kernel` compiled for this machine, compiling it on first
// use; null, with the reason, if it cannot be. A failure stands for the
// process: later calls answer it without trying again. Thread-safe.
// `sabotage` (debugging) compiles a copy of the kernel that cannot link,
// so that the failure is a real one, and changes nothing for later calls.
void* compiled_kernel(const NoiseKernel& kernel, bool sabotage, std::string& why);

// Has the calls in `m` to `kernel` call `address` (its compiled form, or
// the library's function as built).
void call_kernel_at(llvm::Module& m, const NoiseKernel& kernel, void* address);

// Debugging: an exported function `prefix`unresolved calling a function
// that exists nowhere, so that linking `m` fails as a missing runtime
// symbol would.
void add_unresolved_reference(llvm::Module& m, const std::string& prefix);
// The missing function's name, found in the failure's reason.
extern const char* const kUnresolvedSymbol;

}  // namespace OSL::pvt
