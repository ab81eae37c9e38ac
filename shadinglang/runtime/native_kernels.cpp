#include "shadinglang/runtime/native_kernels.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/ExecutionEngine/Orc/ExecutionUtils.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Linker/Linker.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>

#include "shadinglang/runtime/native_noise.h"

// Written by embed_bitcode.cmake; empty when the build had no clang.
extern const unsigned char zosl_noise_kernels_bc[];
extern const std::size_t zosl_noise_kernels_bc_size;

namespace OSL::pvt {

std::string error_text(llvm::Error err)
{
    std::string s;
    llvm::handleAllErrors(std::move(err), [&](const llvm::ErrorInfoBase& e) { s += e.message(); });
    return s;
}

namespace {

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

// The module defining `kernel` alone, from the bitcode: the kernel exported,
// what it calls internal to the module. Null, with the reason, if the
// bitcode is missing, does not read or lacks the kernel.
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
        why = "the library's bitcode does not read: " + error_text(src.takeError());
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

// The process's kernels: one compiler for every shading system. Never
// destroyed: code compiled into it is called until the process ends.
struct KernelStore {
    std::mutex mutex;
    std::shared_ptr<std::string> session_errors = std::make_shared<std::string>();
    std::unique_ptr<llvm::orc::LLJIT> jit;
    std::unordered_map<std::string, void*> compiled;  // kernel name -> address
    std::string failed;                               // why kernels are not compiled here, once known
    int sabotaged = 0;
};

KernelStore& kernel_store()
{
    static KernelStore* store = new KernelStore;
    return *store;
}

// Compiles `kernel` into the store's compiler; on failure nothing of it
// stays there.
void* compile_kernel(KernelStore& s, const NoiseKernel& kernel, bool sabotage, std::string& why)
{
    if (!s.jit && !(s.jit = make_host_jit(s.session_errors, why)))
        return nullptr;
    auto ctx = std::make_unique<llvm::LLVMContext>();
    std::unique_ptr<llvm::Module> m = kernel_module(*ctx, kernel, why);
    if (!m)
        return nullptr;
    m->setDataLayout(s.jit->getDataLayout());
    m->setTargetTriple(s.jit->getTargetTriple().str());
    std::string name = kernel.name;
    if (sabotage) {
        // Under a name of its own, beside the good kernel if that exists.
        name = "sabotaged" + std::to_string(++s.sabotaged) + "_" + name;
        m->getFunction(kernel.name)->setName(name);
        add_unresolved_reference(*m, name + "_");
    }
    // Optimised when the bitcode was built; optimising it again for this
    // machine took several times as long as compiling it and bought no
    // speed. The tracker is only for undoing a failed kernel.
    auto tracker = s.jit->getMainJITDylib().createResourceTracker();
    s.session_errors->clear();
    llvm::Error err = s.jit->addIRModule(tracker, llvm::orc::ThreadSafeModule(std::move(m), std::move(ctx)));
    if (!err) {
        auto sym = s.jit->lookup(name);
        if (sym)
            return reinterpret_cast<void*>(sym->getAddress());
        err = sym.takeError();
    }
    why = "compiling " + std::string(kernel.name) + " failed: "
          + (s.session_errors->empty() ? error_text(std::move(err)) : *s.session_errors);
    llvm::consumeError(std::move(err));
    llvm::consumeError(tracker->remove());
    return nullptr;
}

}  // namespace

const char* const kUnresolvedSymbol = "zosl_debug_native_fail";

std::unique_ptr<llvm::orc::LLJIT> make_host_jit(const std::shared_ptr<std::string>& errors, std::string& why)
{
    static std::once_flag targets;
    std::call_once(targets, [] {
        llvm::InitializeNativeTarget();
        llvm::InitializeNativeTargetAsmPrinter();
    });
    auto jtmb = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!jtmb) {
        why = "no target for this host: " + error_text(jtmb.takeError());
        return nullptr;
    }
    jtmb->setCodeGenOptLevel(llvm::CodeGenOpt::Default);
    auto jit = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(*jtmb)).create();
    if (!jit) {
        why = "could not start the compiler: " + error_text(jit.takeError());
        return nullptr;
    }
    // Maths the code generator lowers to library calls.
    auto gen = llvm::orc::DynamicLibrarySearchGenerator::GetForCurrentProcess((*jit)->getDataLayout().getGlobalPrefix());
    if (gen)
        (*jit)->getMainJITDylib().addGenerator(std::move(*gen));
    else
        llvm::consumeError(gen.takeError());
    // Errors found while linking are reported here rather than printed.
    // The compiler may outlive its owner (compiled code keeps it), so the
    // reporter shares the string rather than pointing at the owner.
    (*jit)->getExecutionSession().setErrorReporter([errors](llvm::Error err) {
        std::string text = error_text(std::move(err));
        if (!errors->empty())
            *errors += "; ";
        *errors += text;
    });
    return std::move(*jit);
}

void* compiled_kernel(const NoiseKernel& kernel, bool sabotage, std::string& why)
{
    KernelStore& s = kernel_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!sabotage) {
        auto known = s.compiled.find(kernel.name);
        if (known != s.compiled.end())
            return known->second;
        if (!s.failed.empty()) {
            why = s.failed;
            return nullptr;
        }
    }
    void* address = compile_kernel(s, kernel, sabotage, why);
    if (sabotage)
        return address;
    if (address)
        s.compiled.emplace(kernel.name, address);
    else
        s.failed = why;
    return address;
}

void call_kernel_at(llvm::Module& m, const NoiseKernel& kernel, void* address)
{
    llvm::Function* f = m.getFunction(kernel.name);
    if (!f || !f->isDeclaration())
        return;
    auto* at = llvm::ConstantInt::get(llvm::Type::getInt64Ty(m.getContext()), reinterpret_cast<uint64_t>(address));
    f->replaceAllUsesWith(llvm::ConstantExpr::getIntToPtr(at, f->getType()));
    f->eraseFromParent();
}

void add_unresolved_reference(llvm::Module& m, const std::string& prefix)
{
    llvm::LLVMContext& ctx = m.getContext();
    auto* fty = llvm::FunctionType::get(llvm::Type::getVoidTy(ctx), false);
    llvm::FunctionCallee missing = m.getOrInsertFunction(kUnresolvedSymbol, fty);
    auto* fn = llvm::Function::Create(fty, llvm::Function::ExternalLinkage, prefix + "unresolved", m);
    llvm::IRBuilder<> b(llvm::BasicBlock::Create(ctx, "entry", fn));
    b.CreateCall(missing);
    b.CreateRetVoid();
}

}  // namespace OSL::pvt
