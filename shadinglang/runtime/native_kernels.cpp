#include "shadinglang/runtime/native_kernels.h"

#include <cstddef>
#include <cstdint>

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include "shadinglang/runtime/native_noise.h"

// Written by embed_bitcode.cmake; empty when the build had no clang.
extern const unsigned char zosl_noise_kernels_bc[];
extern const std::size_t zosl_noise_kernels_bc_size;

namespace OSL::pvt {

namespace {

std::string message(llvm::Error err)
{
    std::string s;
    llvm::handleAllErrors(std::move(err), [&](const llvm::ErrorInfoBase& e) { s += e.message(); });
    return s;
}

// The linker reports through the context; an error left to the default
// handler would end the process.
void collect_diagnostic(const llvm::DiagnosticInfo& info, void* out)
{
    if (info.getSeverity() != llvm::DS_Error)
        return;
    std::string text;
    llvm::raw_string_ostream os(text);
    llvm::DiagnosticPrinterRawOStream printer(os);
    info.print(printer);
    *static_cast<std::string*>(out) += os.str();
}

// The host's code generation options instead of the generic x86-64 the
// bitcode was built for, as for generated code.
void drop_target_attributes(llvm::Function& f)
{
    for (const char* attr : {"target-cpu", "target-features", "tune-cpu"})
        f.removeFnAttr(attr);
}

}  // namespace

std::unique_ptr<llvm::Module> kernel_module(llvm::LLVMContext& ctx, const NoiseKernel& kernel, std::string& why)
{
    if (zosl_noise_kernels_bc_size == 0) {
        why = "the runtime was built without the library's bitcode";
        return nullptr;
    }
    llvm::MemoryBufferRef buffer(
        llvm::StringRef(reinterpret_cast<const char*>(zosl_noise_kernels_bc), zosl_noise_kernels_bc_size), "kernels");
    auto src = llvm::getLazyBitcodeModule(buffer, ctx);
    if (!src) {
        why = "the library's bitcode does not read: " + message(src.takeError());
        return nullptr;
    }
    llvm::Function* entry = (*src)->getFunction(kernel.name);
    if (!entry) {
        why = std::string("the library's bitcode lacks ") + kernel.name;
        return nullptr;
    }
    // Static constructors of headers the library includes: nothing a kernel
    // needs, and the module would have to run them.
    if (llvm::GlobalVariable* ctors = (*src)->getGlobalVariable("llvm.global_ctors"))
        ctors->eraseFromParent();
    // The kernel's module starts as its declaration and links in from the
    // bitcode only what that needs.
    auto m = std::make_unique<llvm::Module>(kernel.name, ctx);
    m->setDataLayout((*src)->getDataLayout());
    m->setTargetTriple((*src)->getTargetTriple());
    llvm::Function::Create(entry->getFunctionType(), llvm::Function::ExternalLinkage, kernel.name, *m);
    auto handler = ctx.getDiagnosticHandlerCallBack();
    void* handler_context = ctx.getDiagnosticContext();
    std::string errors;
    ctx.setDiagnosticHandlerCallBack(collect_diagnostic, &errors);
    bool failed = llvm::Linker::linkModules(*m, std::move(*src), llvm::Linker::Flags::LinkOnlyNeeded);
    ctx.setDiagnosticHandlerCallBack(handler, handler_context);
    if (failed) {
        why = "the library's bitcode did not link: " + errors;
        return nullptr;
    }
    for (llvm::GlobalValue& gv : m->global_values()) {
        if (gv.isDeclaration())
            continue;
        if (gv.getName() != kernel.name) {
            gv.setLinkage(llvm::GlobalValue::InternalLinkage);
            if (auto* go = llvm::dyn_cast<llvm::GlobalObject>(&gv))
                go->setComdat(nullptr);
        }
        if (auto* f = llvm::dyn_cast<llvm::Function>(&gv))
            drop_target_attributes(*f);
    }
    return m;
}

void call_kernel_at_address(llvm::Module& m, const NoiseKernel& kernel)
{
    llvm::Function* f = m.getFunction(kernel.name);
    if (!f || !f->isDeclaration())
        return;
    auto* address = llvm::ConstantInt::get(llvm::Type::getInt64Ty(m.getContext()), reinterpret_cast<uint64_t>(kernel.address));
    f->replaceAllUsesWith(llvm::ConstantExpr::getIntToPtr(address, f->getType()));
    f->eraseFromParent();
}

}  // namespace OSL::pvt
