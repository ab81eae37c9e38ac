/*
 * Emits, as LLVM IR, the one function that shades a point for a whole group. It copies the
 * declared shader globals into the heap, runs each unconditional layer through the compiled range
 * functions, and copies back the globals marked as stored. EntryGen holds the builder and the
 * function's four arguments (exec, heap, globals, layer run flags) for one emit call;
 * load_globals, run_layer and store_globals each append to the current block. The range functions
 * in the plan's map are called directly, so they must belong to the same module.
 */
#include "shadinglang/runtime/native_entry.h"

#include <cstddef>

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include "shadinglang/runtime/exec.h"

namespace OSL::pvt {

namespace {

// The renderer's user data for a layer's interpolated parameters, fetched
// as the interpreter fetches it.
void native_userdata(Exec* e, int layer) { fetch_userdata(*e, e->grp->layers[size_t(layer)]); }

using llvm::BasicBlock;
using llvm::Value;

// Used once per entry function: emit fills m_fn, and the members referring to the group and plan
// must outlive that call.
class EntryGen {
public:
    EntryGen(llvm::Module& m, const ExecGroup& g, const GroupEntryPlan& plan)
        : m_m(m), m_g(g), m_plan(plan), m_c(m.getContext()), m_b(m_c)
    {
        m_ptr = m_b.getInt8PtrTy();
    }

    llvm::Function* emit(const std::string& name)
    {
        // Four pointer arguments in NativeGroupFn's order: exec, heap, shader globals, layer run
        // flags.
        auto* fty = llvm::FunctionType::get(m_b.getVoidTy(), {m_ptr, m_ptr, m_ptr, m_ptr}, false);
        m_fn = llvm::Function::Create(fty, llvm::Function::ExternalLinkage, name, m_m);
        m_fn->addFnAttr(llvm::Attribute::NoUnwind);
        m_exec = m_fn->getArg(0);
        m_heap = m_fn->getArg(1);
        m_sg = m_fn->getArg(2);
        m_state = m_fn->getArg(3);
        m_b.SetInsertPoint(BasicBlock::Create(m_c, "entry", m_fn));
        load_globals();
        // The interpreter's order: the group's entry layer first runs the
        // other unconditional layers; named entries run one by one.
        if (m_g.group_entry >= 0)
            run_layer(m_g.group_entry, 0);
        else
            for (int l : m_g.entry_layers)
                run_layer(l, 0);
        // Globals go back only after every layer has run, so layers see each other's writes
        // through the heap, not through the globals.
        store_globals();
        m_b.CreateRetVoid();
        return m_fn;
    }

private:
    llvm::Module& m_m;
    const ExecGroup& m_g;
    const GroupEntryPlan& m_plan;
    llvm::LLVMContext& m_c;
    llvm::IRBuilder<> m_b;
    llvm::PointerType* m_ptr = nullptr;
    llvm::Function* m_fn = nullptr;
    Value *m_exec = nullptr, *m_heap = nullptr, *m_sg = nullptr, *m_state = nullptr;

    // A typed pointer at `offset` bytes from an i8 base.
    Value* at(Value* base, size_t offset, llvm::Type* t)
    {
        return m_b.CreateBitCast(m_b.CreateConstInBoundsGEP1_64(m_b.getInt8Ty(), base, offset), t->getPointerTo());
    }
    // Host addresses become immediates, so anything pointed at this way must stay in place while
    // the code exists.
    Value* const_ptr(const void* p) { return m_b.CreateIntToPtr(m_b.getInt64(reinterpret_cast<uint64_t>(p)), m_ptr); }

    // The shader globals' values, and derivatives where the slot has them
    // (zero where the renderer gives none).
    void load_globals()
    {
        llvm::Type* f32 = m_b.getFloatTy();
        for (int i : *m_plan.globals) {
            const ExecGroup::GlobalSlot& gs = m_g.globals[size_t(i)];
            const Operand& o = gs.op;
            // A closure global is copied as one 64-bit word, with no derivatives.
            if (o.kind == Kind::Closure) {
                m_b.CreateStore(m_b.CreateLoad(m_b.getInt64Ty(), at(m_sg, size_t(gs.value), m_b.getInt64Ty())),
                                at(m_heap, o.off, m_b.getInt64Ty()));
                continue;
            }
            // A negative offset means the renderer gives no such field, so zero is loaded instead.
            auto field = [&](int offset, int c) -> Value* {
                if (offset < 0)
                    return llvm::ConstantFP::get(f32, 0.0);
                return m_b.CreateLoad(f32, at(m_sg, size_t(offset) + 4u * unsigned(c), f32));
            };
            // Derivatives follow the values at dstride and 2*dstride floats. For a triple with
            // dstride 3, value, dx and dy fill floats 0-2, 3-5 and 6-8.
            for (int c = 0; c < o.ncomp; ++c) {
                m_b.CreateStore(field(gs.value, c), at(m_heap, o.off + 4u * unsigned(c), f32));
                if (!o.dstride)
                    continue;
                m_b.CreateStore(field(gs.dx, c), at(m_heap, o.off + 4u * (o.dstride + unsigned(c)), f32));
                m_b.CreateStore(field(gs.dy, c), at(m_heap, o.off + 4u * (2 * o.dstride + unsigned(c)), f32));
            }
        }
    }

    void store_globals()
    {
        for (int i : *m_plan.globals) {
            const ExecGroup::GlobalSlot& gs = m_g.globals[size_t(i)];
            // Only the value bytes go back (value_bytes), and only for slots flagged as stored.
            if (gs.stored)
                m_b.CreateMemCpy(at(m_sg, size_t(gs.value), m_b.getInt8Ty()), llvm::MaybeAlign(4),
                                 at(m_heap, gs.op.off, m_b.getInt8Ty()), llvm::MaybeAlign(4), gs.op.value_bytes());
        }
    }

    void call_range(int begin)
    {
        // A range with no compiled function emits no call; code_ranges never creates one for an
        // empty range.
        auto it = m_plan.ranges->find(begin);
        if (it != m_plan.ranges->end())
            m_b.CreateCall(it->second, {m_exec, m_heap});
    }

    void set_current_layer(int l)
    {
        // Stores the layer index into the Exec's layer field, where handlers called from the range
        // find it.
        m_b.CreateStore(m_b.getInt32(uint32_t(l)), at(m_exec, offsetof(Exec, layer), m_b.getInt32Ty()));
    }

    // run_layer: once per point, from the restored heap, with the layer
    // current while it runs and the caller's again after.
    void run_layer(int l, int caller)
    {
        const LayerProgram& lp = m_g.layers[size_t(l)];
        // Each layer has one byte of run state. A nonzero byte skips the layer, and it is set
        // before anything runs, so a layer reached again while running cannot re-enter.
        Value* flag = at(m_state, size_t(l), m_b.getInt8Ty());
        BasicBlock* body = BasicBlock::Create(m_c, "layer" + std::to_string(l), m_fn);
        BasicBlock* after = BasicBlock::Create(m_c, "after" + std::to_string(l), m_fn);
        m_b.CreateCondBr(m_b.CreateICmpNE(m_b.CreateLoad(m_b.getInt8Ty(), flag), m_b.getInt8(0)), after, body);
        m_b.SetInsertPoint(body);
        m_b.CreateStore(m_b.getInt8(1), flag);
        // Only the group entry layer pulls in the other unconditional layers, each as a caller of
        // it, before its own code runs.
        if (l == m_g.group_entry)
            for (int other : m_g.entry_layers)
                if (other != l)
                    run_layer(other, l);
        set_current_layer(l);
        // Heap ranges are restored from the template before the init code, so parameters start
        // from their defaults at every point.
        for (const auto& [first, last] : (*m_plan.resets)[size_t(l)])
            m_b.CreateMemCpy(at(m_heap, first, m_b.getInt8Ty()), llvm::MaybeAlign(4),
                             const_ptr(m_g.heap_template.data() + first), llvm::MaybeAlign(4), last - first);
        for (const ParamInit& pi : lp.inits)
            call_range(pi.initbegin);
        // User data is fetched after parameter init and before the main code, by the host function
        // above, and only for layers that list any.
        if (!lp.userdata.empty()) {
            auto* fty = llvm::FunctionType::get(m_b.getVoidTy(), {m_ptr, m_b.getInt32Ty()}, false);
            m_b.CreateCall(fty, m_b.CreateIntToPtr(m_b.getInt64(reinterpret_cast<uint64_t>(&native_userdata)), fty->getPointerTo()),
                           {m_exec, m_b.getInt32(uint32_t(l))});
        }
        call_range(lp.mainbegin);
        // The caller's index is put back once the layer finishes; top-level layers restore 0.
        set_current_layer(caller);
        m_b.CreateBr(after);
        m_b.SetInsertPoint(after);
    }
};

}  // namespace

llvm::Function* emit_group_entry(llvm::Module& m, const ExecGroup& g, const std::string& name,
                                 const GroupEntryPlan& plan)
{
    return EntryGen(m, g, plan).emit(name);
}

}  // namespace OSL::pvt
