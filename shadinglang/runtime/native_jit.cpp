// The native back end: turns a specialised group's decoded instructions into
// LLVM IR, optimises it and compiles it with ORC. Control flow becomes
// branches; arithmetic, comparisons, component access and conversions on
// plain numbers become machine code in place, with derivatives carried as
// dual numbers exactly as the interpreter computes them; every other
// instruction calls the interpreter's own typed handler, so both engines
// share one definition of what an op does. Constants folded by the
// specialiser are compiled in as immediates.
//
// This file and the other native_*.cpp are the only ones that include LLVM
// headers.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Target/TargetMachine.h>

#include "shadinglang/runtime/exec.h"
#include "shadinglang/runtime/native.h"
#include "shadinglang/runtime/native_cellnoise.h"
#include "shadinglang/runtime/native_entry.h"
#include "shadinglang/runtime/native_kernels.h"
#include "shadinglang/runtime/native_noise.h"
#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/stdlib/noise.h"

namespace OSL::pvt {

// An unknown enumerator falls back to "tiered".
const char* exec_mode_name(ExecMode m)
{
    switch (m) {
    case ExecMode::Interp: return "interp";
    case ExecMode::Jit: return "jit";
    case ExecMode::Tiered: return "tiered";
    }
    return "tiered";
}

// The inverse of exec_mode_name, by exact string match. On a false return, m is left as it was.
bool parse_exec_mode(const std::string& s, ExecMode& m)
{
    for (ExecMode c : {ExecMode::Interp, ExecMode::Jit, ExecMode::Tiered})
        if (s == exec_mode_name(c)) {
            m = c;
            return true;
        }
    return false;
}

namespace {

// ---- what generated code calls back into ----

// Connections an instruction reads, fetched before it runs.
void native_use(Exec* e, const Instr* in)
{
    // For each connection the instruction lists in the group's intlists, only those not yet done
    // in this context are satisfied.
    auto& done = e->ctx->conn_done();
    for (int i = 0; i < in->nuse; ++i) {
        int c = e->grp->intlists[in->usebegin + i];
        if (!done[c])
            satisfy_connection(*e, c);
    }
}

// The heap slot holds a ustring; any non-empty string counts as true.
int native_string_truth(const ustring* s) { return s->empty() ? 0 : 1; }

// Noise of `dims` coordinates given as dual numbers (value, dx, dy each),
// written to out as one or three dual numbers: the call the noise handler
// makes, without decoding the instruction.
void native_noise(int kind, int dims, const float* x, float* out, int triple)
{
    namespace sl = zosl::stdlib;
    // x holds three floats per coordinate (value, dx, dy). With dims 2, x[0..5] is read and out
    // gets 3 floats, or 9 for a triple.
    DF d[4];
    for (int k = 0; k < dims; ++k)
        d[k] = DF(x[3 * k], x[3 * k + 1], x[3 * k + 2]);
    auto put = [&](int c, const DF& v) {
        out[3 * c] = v.val;
        out[3 * c + 1] = v.dx;
        out[3 * c + 2] = v.dy;
    };
    if (triple) {
        Dual3 v = sl::noiseTriple(sl::NoiseKind(kind), dims, d);
        for (int c = 0; c < 3; ++c)
            put(c, sl::comp(v, c));
    } else {
        put(0, sl::noiseFloat(sl::NoiseKind(kind), dims, d));
    }
}

// The same noise without derivatives: `dims` plain coordinates in, one or
// three values out.
void native_noise_value(int kind, int dims, const float* x, float* out, int triple)
{
    namespace sl = zosl::stdlib;
    // x is dims plain floats; out gets 1 or 3 floats.
    if (triple) {
        Vec3 v = sl::noiseTriple(sl::NoiseKind(kind), dims, x);
        for (int c = 0; c < 3; ++c)
            out[c] = v[c];
    } else {
        out[0] = sl::noiseFloat(sl::NoiseKind(kind), dims, x);
    }
}

// The 16 floats of the matrix a transform instruction multiplies by (see
// transform_matrix): the renderer's matrices are looked up as the handler
// looks them up, and the product is machine code.
void native_transform_matrix(Exec* e, const Instr* in, int how, float* out)
{
    // out must hold sizeof(Matrix44) bytes; the caller passes a 16-float stack slot.
    Matrix44 m;
    transform_matrix(*e, *in, TransformKind(how), m);
    std::memcpy(out, &m, sizeof(m));
}

// ---- code generation ----

using llvm::BasicBlock;
using llvm::Value;

// A number with its derivatives; absent derivatives are zero constants.
struct DVal {
    // The value; dx and dy are its screen-space derivatives.
    Value* v;
    Value* dx;
    Value* dy;
};

// Where each way of leaving a range continues.
struct Targets {
    // brk and cont are the targets of break and continue, ret of return and exit of exit. At the
    // top of a range all four are the function's final block.
    BasicBlock* brk;
    BasicBlock* cont;
    BasicBlock* ret;
    BasicBlock* exit;
};

// Emits one LLVM function per code range. Plain instructions become inline IR where inline_op
// recognises them and handler calls otherwise, and control flow becomes blocks. Operands live in
// the heap unless emit_range was given them as locals.
class CodeGen {
public:
    CodeGen(const ExecGroup& g, llvm::LLVMContext& c, llvm::Module& m) : m_g(g), m_c(c), m_m(m), m_b(c)
    {
        m_f32 = m_b.getFloatTy();
        m_i32 = m_b.getInt32Ty();
        m_i64 = m_b.getInt64Ty();
        m_ptr = m_b.getInt8PtrTy();
        // The shape shared by every interpreter handler: (Exec*, const Instr*).
        m_handler = llvm::FunctionType::get(m_b.getVoidTy(), {m_ptr, m_ptr}, false);
    }

    // Emits the function running [begin, end) under `name`, holding the
    // `locals` in its own stack slots (promoted to registers by the
    // optimiser) instead of the heap; each starts from its template value,
    // as the heap copy would after the layer's reset.
    llvm::Function* emit_range(const std::string& name, int begin, int end, const std::vector<Operand>& locals)
    {
        // Same signature as NativeFn.
        auto* fty = llvm::FunctionType::get(m_b.getVoidTy(), {m_ptr, m_ptr}, false);
        m_fn = llvm::Function::Create(fty, llvm::Function::ExternalLinkage, name, m_m);
        m_fn->addFnAttr(llvm::Attribute::NoUnwind);
        m_exec = m_fn->getArg(0);
        m_heap = m_fn->getArg(1);
        m_b.SetInsertPoint(BasicBlock::Create(m_c, "entry", m_fn));
        // Slots belong to the previous function, so they are dropped before this one's are made.
        m_locals.clear();
        for (const Operand& o : locals)
            add_local(o);
        BasicBlock* done = BasicBlock::Create(m_c, "done", m_fn);
        // A top-level break, continue, return or exit all simply leave the function.
        range(begin, end, Targets{done, done, done, done});
        branch(done);  // the range may have left already (exit, return)
        m_b.SetInsertPoint(done);
        m_b.CreateRetVoid();
        return m_fn;
    }

    // Which instructions call their handler, indexed like the group's
    // code; filled in as ranges are emitted.
    std::vector<char> calls;
    // Counted on every emission; build resets them after the first pass.
    int inlined = 0, called = 0;
    // The kernels the code calls.
    std::vector<const NoiseKernel*> kernels;

private:
    const ExecGroup& m_g;
    llvm::LLVMContext& m_c;
    llvm::Module& m_m;
    llvm::IRBuilder<> m_b;
    llvm::Type *m_f32, *m_i32, *m_i64;
    llvm::PointerType* m_ptr;
    llvm::FunctionType* m_handler;
    llvm::Function* m_fn = nullptr;
    Value* m_exec = nullptr;
    Value* m_heap = nullptr;
    std::unordered_map<uint32_t, Value*> m_locals;  // heap offset -> stack slot

    // Local slots are allocas in the entry block, where the optimiser promotes them to registers.
    // Each is filled unit by unit from the heap template, with o.bytes()/4 stores of int or float
    // units; a 12-byte slot takes three stores.
    void add_local(const Operand& o)
    {
        Value* slot = m_b.CreateAlloca(llvm::ArrayType::get(m_b.getInt8Ty(), o.bytes()));
        llvm::cast<llvm::AllocaInst>(slot)->setAlignment(llvm::Align(16));
        m_locals[o.off] = slot;
        llvm::Type* unit = o.kind == Kind::Int ? m_i32 : m_f32;
        for (uint32_t i = 0; i < o.bytes() / 4; ++i) {
            Value* p = m_b.CreateBitCast(m_b.CreateConstInBoundsGEP1_64(m_b.getInt8Ty(), slot, 4ull * i), unit->getPointerTo());
            uint32_t bits;
            std::memcpy(&bits, m_g.heap_template.data() + o.off + 4 * i, 4);
            // The bits as they are (a float constant would be rebuilt from a
            // double); folded to a constant of the unit's type.
            Value* v = o.kind == Kind::Int ? static_cast<Value*>(m_b.getInt32(bits))
                                           : llvm::ConstantExpr::getBitCast(m_b.getInt32(bits), m_f32);
            m_b.CreateStore(v, p);
        }
    }

    // Operands are indexed from the instruction's firstarg.
    const Operand& arg(const Instr& in, int i) const { return m_g.operands[size_t(in.firstarg + i)]; }
    // The master's original opcode, which supplies the op name that inline_op dispatches on.
    const Opcode& source(const Instr& in) const { return m_g.layers[size_t(in.layer)].master->ops[size_t(in.srcop)]; }

    // After a branch out of a range, later instructions of it are
    // unreachable but still need a block to go in.
    void ensure_open()
    {
        // A block that already ends in a branch gets no more instructions; later ones go into a
        // fresh, unreachable block.
        if (m_b.GetInsertBlock()->getTerminator())
            m_b.SetInsertPoint(BasicBlock::Create(m_c, "dead", m_fn));
    }
    void branch(BasicBlock* to)
    {
        ensure_open();
        m_b.CreateBr(to);
    }

    // Same immediate-address scheme as the entry function: the pointee must outlive the code.
    Value* const_ptr(const void* p, llvm::Type* to)
    {
        return m_b.CreateIntToPtr(m_b.getInt64(reinterpret_cast<uint64_t>(p)), to);
    }
    void call_host(void* fn, llvm::FunctionType* ty, llvm::ArrayRef<Value*> args)
    {
        m_b.CreateCall(ty, const_ptr(fn, ty->getPointerTo()), args);
    }
    // A kernel (native_noise.h) is called by name; the back end points the
    // calls at its compiled form or, failing that, at the library's.
    void call_kernel(const NoiseKernel& k, llvm::ArrayRef<Value*> args)
    {
        // Kernels take (input floats, output floats). Each kernel is recorded once, so build binds
        // each declaration a single time.
        llvm::Type* floats = m_f32->getPointerTo();
        auto* fty = llvm::FunctionType::get(m_b.getVoidTy(), {floats, floats}, false);
        m_b.CreateCall(m_m.getOrInsertFunction(k.name, fty), args);
        if (std::find(kernels.begin(), kernels.end(), &k) == kernels.end())
            kernels.push_back(&k);
    }

    // ---- operand storage ----

    Value* addr(const Operand& o, int unit_index, llvm::Type* elem)
    {
        // unit_index counts 4-byte units. Locals resolve to their stack slot by heap offset;
        // everything else goes to m_heap plus the offset.
        auto local = m_locals.find(o.off);
        Value* p = local != m_locals.end()
                       ? m_b.CreateConstInBoundsGEP1_64(m_b.getInt8Ty(), local->second, 4ull * unsigned(unit_index))
                       : m_b.CreateConstInBoundsGEP1_64(m_b.getInt8Ty(), m_heap, o.off + 4ull * unsigned(unit_index));
        return m_b.CreateBitCast(p, elem->getPointerTo());
    }
    const char* tmpl(const Operand& o, int unit_index) const { return m_g.heap_template.data() + o.off + 4 * unit_index; }
    Value* zero() { return llvm::ConstantFP::get(m_f32, 0.0); }
    Value* fconst(float f) { return llvm::ConstantFP::get(m_f32, double(f)); }

    Value* load_f(const Operand& o, int idx)
    {
        // Constants are read from the template at compile time and emitted as immediates, with no
        // load.
        if (o.isconst) {
            float f;
            std::memcpy(&f, tmpl(o, idx), 4);
            return fconst(f);
        }
        return m_b.CreateLoad(m_f32, addr(o, idx, m_f32));
    }
    Value* load_i(const Operand& o)
    {
        if (o.isconst) {
            int i;
            std::memcpy(&i, tmpl(o, 0), 4);
            return m_b.getInt32(uint32_t(i));
        }
        return m_b.CreateLoad(m_i32, addr(o, 0, m_i32));
    }
    // Component c as a dual number (the interpreter's getdf).
    DVal get_df(const Operand& o, int c)
    {
        // Ints become floats with zero derivatives. A float operand read as component c yields its
        // single value for every c, which is how a float broadcasts into a triple result.
        if (o.kind == Kind::Int)
            return {m_b.CreateSIToFP(load_i(o), m_f32), zero(), zero()};
        if (o.ncomp == 1)
            c = 0;
        if (!o.dstride)
            return {load_f(o, c), zero(), zero()};
        // dx sits dstride floats after the value and dy 2*dstride after it.
        return {load_f(o, c), load_f(o, c + int(o.dstride)), load_f(o, c + 2 * int(o.dstride))};
    }
    Value* get_f(const Operand& o, int c)
    {
        // Same broadcast and int conversion as get_df, without derivatives.
        if (o.kind == Kind::Int)
            return m_b.CreateSIToFP(load_i(o), m_f32);
        return load_f(o, o.ncomp == 1 ? 0 : c);
    }
    Value* get_i(const Operand& o)
    {
        if (o.kind == Kind::Int)
            return load_i(o);
        // fptosi truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
        return m_b.CreateFPToSI(load_f(o, 0), m_i32);
    }
    void set_df(const Operand& o, int c, const DVal& d)
    {
        // An int destination keeps the value truncated and drops the derivatives.
        if (o.kind == Kind::Int) {
            m_b.CreateStore(m_b.CreateFPToSI(d.v, m_i32), addr(o, 0, m_i32));
            return;
        }
        m_b.CreateStore(d.v, addr(o, c, m_f32));
        // A destination without derivatives just drops them.
        if (o.dstride) {
            m_b.CreateStore(d.dx, addr(o, c + int(o.dstride), m_f32));
            m_b.CreateStore(d.dy, addr(o, c + 2 * int(o.dstride), m_f32));
        }
    }
    void set_i(const Operand& o, Value* i) { m_b.CreateStore(i, addr(o, 0, m_i32)); }
    // An i1 widened to 0 or 1.
    void set_bool(const Operand& o, Value* b) { set_i(o, m_b.CreateZExt(b, m_i32)); }

    // ---- dual arithmetic, term for term as the standard library has it ----

    DVal add(const DVal& a, const DVal& b)
    {
        // Sums term by term, derivatives included.
        return {m_b.CreateFAdd(a.v, b.v), m_b.CreateFAdd(a.dx, b.dx), m_b.CreateFAdd(a.dy, b.dy)};
    }
    DVal sub(const DVal& a, const DVal& b)
    {
        return {m_b.CreateFSub(a.v, b.v), m_b.CreateFSub(a.dx, b.dx), m_b.CreateFSub(a.dy, b.dy)};
    }
    DVal mul(const DVal& a, const DVal& b)
    {
        // The product rule: d(ab) = a db + da b.
        auto d = [&](Value* adx, Value* bdx) {
            return m_b.CreateFAdd(m_b.CreateFMul(a.v, bdx), m_b.CreateFMul(adx, b.v));
        };
        return {m_b.CreateFMul(a.v, b.v), d(a.dx, b.dx), d(a.dy, b.dy)};
    }
    Value* select0(Value* cond, Value* v) { return m_b.CreateSelect(cond, zero(), v); }
    // Division by zero gives zero; the value is the rounded quotient.
    DVal safe_div(const DVal& a, const DVal& b)
    {
        // d(a/b) = (da - q db) / b. For a=6, b=3, da=1, db=0: q=2 and dx=1/3. A zero divisor
        // selects 0 for the value and both derivatives.
        Value* isz = m_b.CreateFCmpOEQ(b.v, zero());
        Value* inv = m_b.CreateFDiv(fconst(1.0f), b.v);
        Value* q = m_b.CreateFDiv(a.v, b.v);
        auto d = [&](Value* adx, Value* bdx) { return m_b.CreateFMul(m_b.CreateFSub(adx, m_b.CreateFMul(q, bdx)), inv); };
        return {select0(isz, q), select0(isz, d(a.dx, b.dx)), select0(isz, d(a.dy, b.dy))};
    }
    // The triple / triple quotient: multiplies by the reciprocal.
    DVal div_unsafe(const DVal& a, const DVal& b)
    {
        // The value is a * (1/b), which can differ in the last bit from a / b. No zero test is
        // made here; the caller handles zero divisors.
        Value* inv = m_b.CreateFDiv(fconst(1.0f), b.v);
        Value* q = m_b.CreateFMul(a.v, inv);
        auto d = [&](Value* adx, Value* bdx) { return m_b.CreateFMul(m_b.CreateFSub(adx, m_b.CreateFMul(q, bdx)), inv); };
        return {q, d(a.dx, b.dx), d(a.dy, b.dy)};
    }
    // a - b * floor(a/b) takes b's sign. For a=-1, b=3: floor(-1/3) is -1, so the result is -1 + 3
    // = 2. A zero b gives zero.
    DVal mod(const DVal& a, const DVal& b)
    {
        Value* isz = m_b.CreateFCmpOEQ(b.v, zero());
        Value* q = m_b.CreateUnaryIntrinsic(llvm::Intrinsic::floor, m_b.CreateFDiv(a.v, b.v));
        Value* v = m_b.CreateFSub(a.v, m_b.CreateFMul(b.v, q));
        auto d = [&](Value* adx, Value* bdx) { return m_b.CreateFSub(adx, m_b.CreateFMul(q, bdx)); };
        return {select0(isz, v), select0(isz, d(a.dx, b.dx)), select0(isz, d(a.dy, b.dy))};
    }
    DVal neg(const DVal& a) { return {m_b.CreateFNeg(a.v), m_b.CreateFNeg(a.dx), m_b.CreateFNeg(a.dy)}; }

    Value* int_div(Value* a, Value* b, bool is_mod)
    {
        // Zero (and, for %, minus one) divisors never trap; INT_MIN / -1 wraps.
        Value* bz = m_b.CreateICmpEQ(b, m_b.getInt32(0));
        // Both special divisors are replaced by 1 before the division, so sdiv and srem never see
        // 0 or -1.
        Value* bm1 = m_b.CreateICmpEQ(b, m_b.getInt32(uint32_t(-1)));
        Value* safe_b = m_b.CreateSelect(m_b.CreateOr(bz, bm1), m_b.getInt32(1), b);
        if (is_mod)
            return m_b.CreateSelect(m_b.CreateOr(bz, bm1), m_b.getInt32(0), m_b.CreateSRem(a, safe_b));
        Value* q = m_b.CreateSDiv(a, safe_b);
        // A divisor of 0 gives 0. A divisor of -1 gives the wrapping negation, so INT_MIN / -1 is
        // INT_MIN.
        return m_b.CreateSelect(bz, m_b.getInt32(0), m_b.CreateSelect(bm1, m_b.CreateNeg(a), q));
    }

    // ---- truth of a condition ----

    // As conditionals and loops test it: triples and other aggregates count
    // as true.
    Value* truth(const Operand& o)
    {
        // UNE counts NaN as true. A closure is true when its pointer word is nonzero. Matrices,
        // triples and every other kind take the default, which is constant true.
        switch (o.kind) {
        case Kind::Int: return m_b.CreateICmpNE(load_i(o), m_b.getInt32(0));
        case Kind::Float: return m_b.CreateFCmpUNE(load_f(o, 0), zero());
        case Kind::String: {
            auto* ty = llvm::FunctionType::get(m_i32, {m_ptr}, false);
            Value* p = m_b.CreateConstInBoundsGEP1_64(m_b.getInt8Ty(), m_heap, o.off);
            Value* r = m_b.CreateCall(ty, const_ptr(reinterpret_cast<void*>(&native_string_truth), ty->getPointerTo()), {p});
            return m_b.CreateICmpNE(r, m_b.getInt32(0));
        }
        case Kind::Closure: return m_b.CreateICmpNE(m_b.CreateLoad(m_i64, addr(o, 0, m_i64)), m_b.getInt64(0));
        default: return m_b.getTrue();
        }
    }
    // As and/or/not test it: a triple is true when any component is.
    Value* truthy_num(const Operand& o)
    {
        // Tested with UNE on all three components: (0, NaN, 0) is true and (0, 0, 0) is false.
        if (o.kind == Kind::Int || o.kind == Kind::Float)
            return truth(o);
        Value* r = m_b.getFalse();
        for (int c = 0; c < 3; ++c)
            r = m_b.CreateOr(r, m_b.CreateFCmpUNE(load_f(o, c), zero()));
        return r;
    }

    // ---- control flow, mirroring run_range ----

    void range(int begin, int end, const Targets& t)
    {
        // Walks [begin, end) the way run_range does, recursing into the nested ranges that
        // check_nesting validated at load. A leaving instruction (return, exit, break, continue)
        // stops the walk, so the rest of the range is never emitted.
        BasicBlock* range_end = nullptr;
        for (int pc = begin; pc < end;) {
            const Instr& in = m_g.code[size_t(pc)];
            ensure_open();
            // Connections are pulled before every instruction that lists them, control-flow ones
            // included, so a condition reads its fetched value.
            if (in.nuse) {
                auto* ty = llvm::FunctionType::get(m_b.getVoidTy(), {m_ptr, m_ptr}, false);
                call_host(reinterpret_cast<void*>(&native_use), ty, {m_exec, const_ptr(&in, m_ptr)});
            }
            switch (in.ctl) {
            case Ctl::Plain:
                plain(in);
                ++pc;
                break;
            case Ctl::Nop:
            // These emit nothing.
            case Ctl::UseParam: ++pc; break;
            // The body is jump[0]..jump[1], which keeps the enclosing targets; execution continues
            // at jump[2].
            case Ctl::Block:
                range(in.jump[0], in.jump[1], t);
                pc = in.jump[2];
                break;
            case Ctl::If: {
                BasicBlock* then_bb = BasicBlock::Create(m_c, "then", m_fn);
                BasicBlock* else_bb = BasicBlock::Create(m_c, "else", m_fn);
                BasicBlock* join = BasicBlock::Create(m_c, "endif", m_fn);
                // The condition is arg 0. Then is pc+1..jump[0], else is jump[0]..jump[1], and
                // both arms branch to the join, even after leaving already (branch opens a dead
                // block).
                m_b.CreateCondBr(truth(arg(in, 0)), then_bb, else_bb);
                m_b.SetInsertPoint(then_bb);
                range(pc + 1, in.jump[0], t);
                branch(join);
                m_b.SetInsertPoint(else_bb);
                range(in.jump[0], in.jump[1], t);
                branch(join);
                m_b.SetInsertPoint(join);
                pc = in.jump[1];
                break;
            }
            case Ctl::For:
            case Ctl::While:
            case Ctl::DoWhile:
                loop(in, pc, t);
                pc = in.jump[3];
                break;
            case Ctl::FunctionCall: {
                // A function body ends at its return, and at a break or
                // continue that has no loop of its own to leave.
                BasicBlock* after = BasicBlock::Create(m_c, "after_call", m_fn);
                // Break, continue and return inside the body end the call. Exit still goes to the
                // enclosing exit target.
                range(pc + 1, in.jump[0], Targets{after, after, after, t.exit});
                branch(after);
                m_b.SetInsertPoint(after);
                pc = in.jump[0];
                break;
            }
            case Ctl::Return: branch(t.ret); return;
            case Ctl::Exit: branch(t.exit); return;
            case Ctl::Break: branch(t.brk); return;
            case Ctl::Continue: branch(t.cont); return;
            // End skips the rest of the range by jumping to a block shared by every End in it,
            // created on first use.
            case Ctl::End:
                if (!range_end)
                    range_end = BasicBlock::Create(m_c, "range_end", m_fn);
                branch(range_end);
                pc = end;
                break;
            }
        }
        if (range_end) {
            branch(range_end);
            m_b.SetInsertPoint(range_end);
        }
    }

    // A range whose way of ending is ignored (loop conditions and steps).
    void range_ignoring_flow(int begin, int end)
    {
        // Every way of ending goes to the same following block.
        BasicBlock* after = BasicBlock::Create(m_c, "after", m_fn);
        range(begin, end, Targets{after, after, after, after});
        branch(after);
        m_b.SetInsertPoint(after);
    }

    void loop(const Instr& in, int pc, const Targets& t)
    {
        // The init part, pc+1..jump[0], runs once in the enclosing block and keeps the enclosing
        // targets.
        range(pc + 1, in.jump[0], t);  // initialisation
        ensure_open();
        BasicBlock* cond_bb = BasicBlock::Create(m_c, "loop_cond", m_fn);
        BasicBlock* body_bb = BasicBlock::Create(m_c, "loop_body", m_fn);
        BasicBlock* step_bb = BasicBlock::Create(m_c, "loop_step", m_fn);
        BasicBlock* exit_bb = BasicBlock::Create(m_c, "loop_exit", m_fn);
        const Operand& cond = arg(in, 0);
        bool body_first = in.ctl == Ctl::DoWhile;
        // A do-while enters the body before its first test. ensure_open just ran, so a plain
        // branch is safe.
        m_b.CreateBr(body_first ? body_bb : cond_bb);

        m_b.SetInsertPoint(cond_bb);
        // The condition code jump[0]..jump[1] runs at each test before arg 0 is read.
        range_ignoring_flow(in.jump[0], in.jump[1]);
        m_b.CreateCondBr(truth(cond), body_bb, exit_bb);

        m_b.SetInsertPoint(body_bb);
        // Break leaves the loop and continue goes to the step; return and exit pass through.
        range(in.jump[1], in.jump[2], Targets{exit_bb, step_bb, t.ret, t.exit});
        branch(step_bb);

        m_b.SetInsertPoint(step_bb);
        // The step jump[2]..jump[3] runs after each body pass, then loops back to the condition.
        range_ignoring_flow(in.jump[2], in.jump[3]);
        m_b.CreateBr(cond_bb);

        m_b.SetInsertPoint(exit_bb);
    }

    // ---- plain instructions ----

    void plain(const Instr& in)
    {
        // Any instruction inline_op does not take calls its interpreter handler. The call is
        // marked by its position in the group's code so place_locals keeps its operands in the
        // heap.
        if (inline_op(in)) {
            ++inlined;
            return;
        }
        ++called;
        calls[size_t(&in - m_g.code.data())] = 1;
        // The handler gets the Exec and the instruction's own address, as the interpreter passes
        // them.
        call_host(reinterpret_cast<void*>(in.fn), m_handler, {m_exec, const_ptr(&in, m_ptr)});
    }

    // A single int, float or triple; arrays are excluded.
    static bool scalar_num(const Operand& o)
    {
        return o.arraylen == 0 && (o.kind == Kind::Int || o.kind == Kind::Float || o.kind == Kind::Triple);
    }
    // Only a non-array int constant qualifies, and its value comes from the template.
    bool const_int(const Operand& o, int& v) const
    {
        if (!o.isconst || o.kind != Kind::Int || o.arraylen != 0)
            return false;
        std::memcpy(&v, m_g.heap_template.data() + o.off, 4);
        return true;
    }

    bool inline_op(const Instr& in)
    {
        // Dispatch is by the master's op name and the argument count. A false return from any
        // matched case means a handler call, without trying later cases.
        const std::string& op = source(in).op.string();
        int n = in.nargs;
        auto all_num = [&](int from) {
            for (int a = from; a < n; ++a)
                if (!scalar_num(arg(in, a)))
                    return false;
            return true;
        };
        if (op == "assign" && n == 2)
            return assign(arg(in, 0), arg(in, 1));
        if ((op == "add" || op == "sub" || op == "mul" || op == "div" || op == "mod") && n == 3 && all_num(0))
            return binary(op, arg(in, 0), arg(in, 1), arg(in, 2));
        if (op == "neg" && n == 2 && all_num(0)) {
            const Operand &r = arg(in, 0), &a = arg(in, 1);
            // Integer negation as 0 - x, which wraps for INT_MIN.
            if (r.kind == Kind::Int)
                set_i(r, m_b.CreateSub(m_b.getInt32(0), get_i(a)));
            else
                for (int c = 0; c < r.ncomp; ++c)
                    set_df(r, c, neg(get_df(a, c)));
            return true;
        }
        if ((op == "eq" || op == "neq" || op == "lt" || op == "gt" || op == "le" || op == "ge") && n == 3)
            return compare(op, arg(in, 0), arg(in, 1), arg(in, 2));
        // The result must be an int. Operands are tested by truthy_num, so a triple counts as true
        // if any component is nonzero.
        if ((op == "and" || op == "or") && n == 3 && all_num(0) && arg(in, 0).kind == Kind::Int) {
            Value* a = truthy_num(arg(in, 1));
            Value* b = truthy_num(arg(in, 2));
            set_bool(arg(in, 0), op == "and" ? m_b.CreateAnd(a, b) : m_b.CreateOr(a, b));
            return true;
        }
        if (op == "not" && n == 2 && all_num(0) && arg(in, 0).kind == Kind::Int) {
            set_bool(arg(in, 0), m_b.CreateNot(truthy_num(arg(in, 1))));
            return true;
        }
        // The remaining integer ops need an int result; bitwise turns anything it does not name
        // back into a false.
        if (n >= 2 && all_num(0) && arg(in, 0).kind == Kind::Int) {
            if (op == "compl" && n == 2) {
                set_i(arg(in, 0), m_b.CreateNot(get_i(arg(in, 1))));
                return true;
            }
            if (n == 3 && bitwise(op, arg(in, 0), get_i(arg(in, 1)), get_i(arg(in, 2))))
                return true;
        }
        if (op == "compref" && n == 3) {
            const Operand &r = arg(in, 0), &v = arg(in, 1);
            int c;
            // The component index must be a constant 0, 1 or 2, and the source a non-array triple;
            // anything else runs the handler.
            if (!scalar_num(r) || v.kind != Kind::Triple || v.arraylen || !const_int(arg(in, 2), c) || c < 0 || c > 2)
                return false;
            set_df(r, 0, get_df(v, c));
            return true;
        }
        if (op == "compassign" && n == 3) {
            // The argument order is triple, index, value.
            const Operand &v = arg(in, 0), &x = arg(in, 2);
            int c;
            if (!scalar_num(x) || v.kind != Kind::Triple || v.arraylen || !const_int(arg(in, 1), c) || c < 0 || c > 2)
                return false;
            set_df(v, c, get_df(x, 0));
            return true;
        }
        if (maths(op, in))
            return true;
        if (noise(op, in))
            return true;
        if (transform(op, in))
            return true;
        // n == 4 builds from three values and n == 2 broadcasts one. all_num rejects a string
        // space name, so those forms fall to the handler.
        if ((op == "point" || op == "vector" || op == "normal" || op == "color") && all_num(0)
            && arg(in, 0).kind == Kind::Triple) {
            const Operand& r = arg(in, 0);
            if (n == 4) {
                DVal v[3] = {get_df(arg(in, 1), 0), get_df(arg(in, 2), 0), get_df(arg(in, 3), 0)};
                for (int c = 0; c < 3; ++c)
                    set_df(r, c, v[c]);
                return true;
            }
            if (n == 2) {
                DVal v = get_df(arg(in, 1), 0);
                for (int c = 0; c < 3; ++c)
                    set_df(r, c, v);
                return true;
            }
        }
        return false;
    }

    // ---- transformations ----

    static constexpr int kMatrixFloats = 16;

    // Column c of the row vector v times the matrix m (16 floats, row
    // major), summed left to right as the standard library sums it; points
    // add the fourth row.
    Value* times_column(Value* const* v, Value* const* m, int c, bool point)
    {
        // The sum runs (v0*m[c] + v1*m[4+c]) + v2*m[8+c]. Column 3 gives w: for the identity
        // matrix and a point, that is 0 + 0 + 0 + m[15] = 1.
        Value* s = m_b.CreateFAdd(m_b.CreateFAdd(m_b.CreateFMul(v[0], m[c]), m_b.CreateFMul(v[1], m[4 + c])),
                                  m_b.CreateFMul(v[2], m[8 + c]));
        return point ? m_b.CreateFAdd(s, m[12 + c]) : s;
    }

    // The matrix of transform*(r, [from,] to, p) or transform*(r, M, p):
    // a matrix operand as it is, else from the host (named spaces, and the
    // inverse transpose normals take).
    void transform_matrix_values(const Instr& in, TransformKind how, Value** m)
    {
        const Operand& a1 = arg(in, 1);
        // A matrix operand is used directly except for normals, which take the matrix the host
        // computes.
        if (a1.kind == Kind::Matrix && how != TransformKind::Normal) {
            for (int i = 0; i < kMatrixFloats; ++i)
                m[i] = load_f(a1, i);
            return;
        }
        // The 16-float buffer is allocated in the entry block, which keeps it a static stack slot
        // even inside loops.
        llvm::IRBuilder<> entry(&m_fn->getEntryBlock(), m_fn->getEntryBlock().begin());
        auto* ty = llvm::ArrayType::get(m_f32, kMatrixFloats);
        Value* out = entry.CreateAlloca(ty);
        auto* fty = llvm::FunctionType::get(m_b.getVoidTy(), {m_ptr, m_ptr, m_i32, m_f32->getPointerTo()}, false);
        Value* first = m_b.CreateConstInBoundsGEP2_32(ty, out, 0, 0);
        call_host(reinterpret_cast<void*>(&native_transform_matrix), fty,
                  {m_exec, const_ptr(&in, m_ptr), m_b.getInt32(uint32_t(how)), first});
        for (int i = 0; i < kMatrixFloats; ++i)
            m[i] = m_b.CreateLoad(m_f32, m_b.CreateConstInBoundsGEP2_32(ty, out, 0, unsigned(i)));
    }

    // transformPoint and transformVector of the standard library on dual
    // numbers, term for term; the projective divide where w is neither 0
    // nor, for an affine matrix, 1.
    bool transform(const std::string& op, const Instr& in)
    {
        TransformKind how;
        if (op == "transform")
            how = TransformKind::Point;
        else if (op == "transformv")
            how = TransformKind::Vector;
        else if (op == "transformn")
            how = TransformKind::Normal;
        else
            return false;
        const int n = in.nargs;
        // Accepts (r, to, p), (r, M, p) or (r, from, to, p). The point p is always last and arg 1
        // must be a string or matrix.
        if (n < 3 || n > 4)
            return false;
        const Operand &r = arg(in, 0), &p = arg(in, n - 1), &a1 = arg(in, 1);
        if (r.kind != Kind::Triple || r.arraylen || p.kind != Kind::Triple || p.arraylen
            || (a1.kind != Kind::Matrix && a1.kind != Kind::String) || a1.arraylen)
            return false;
        Value* m[kMatrixFloats];
        transform_matrix_values(in, how, m);
        DVal in3[3];
        for (int c = 0; c < 3; ++c)
            in3[c] = get_df(p, c);
        // Derivatives are transformed without translation, as vectors.
        Value* val[3] = {in3[0].v, in3[1].v, in3[2].v};
        Value* dx[3] = {in3[0].dx, in3[1].dx, in3[2].dx};
        Value* dy[3] = {in3[0].dy, in3[1].dy, in3[2].dy};
        const bool point = how == TransformKind::Point;
        DVal out[3];
        for (int c = 0; c < 3; ++c)
            out[c] = {times_column(val, m, c, point), times_column(dx, m, c, false), times_column(dy, m, c, false)};
        // Only points get w and the divide. Vectors and normals use the 3x3 part as it is.
        if (point)
            projective_divide(out, times_column(val, m, 3, true), times_column(dx, m, 3, false),
                              times_column(dy, m, 3, false), m);
        for (int c = 0; c < 3; ++c)
            set_df(r, c, out[c]);
        return true;
    }

    // h / w with its derivatives, unless w is 0, or 1 with the matrix's last
    // column (0, 0, 0, 1): then h stands.
    void projective_divide(DVal* h, Value* w, Value* wx, Value* wy, Value* const* m)
    {
        // affine holds when m[3], m[7] and m[11] are all zero. For the identity, w = 1 and affine
        // both hold, so the point stays undivided.
        Value* affine = m_b.CreateAnd(m_b.CreateAnd(m_b.CreateFCmpOEQ(m[3], zero()), m_b.CreateFCmpOEQ(m[7], zero())),
                                      m_b.CreateFCmpOEQ(m[11], zero()));
        Value* as_is = m_b.CreateOr(m_b.CreateFCmpOEQ(w, zero()),
                                    m_b.CreateAnd(m_b.CreateFCmpOEQ(w, fconst(1.0f)), affine));
        // When w is 0, the infinite reciprocal is computed but never selected.
        Value* inv = m_b.CreateFDiv(fconst(1.0f), w);
        for (int c = 0; c < 3; ++c) {
            Value* q = m_b.CreateFMul(h[c].v, inv);
            Value* qx = m_b.CreateFMul(m_b.CreateFSub(h[c].dx, m_b.CreateFMul(q, wx)), inv);
            Value* qy = m_b.CreateFMul(m_b.CreateFSub(h[c].dy, m_b.CreateFMul(q, wy)), inv);
            h[c] = {m_b.CreateSelect(as_is, h[c].v, q), m_b.CreateSelect(as_is, h[c].dx, qx),
                    m_b.CreateSelect(as_is, h[c].dy, qy)};
        }
    }

    // ---- noise ----

    // The kind of a noise op whose kind is known when compiling: fixed by the
    // op, or named by a constant string. `first` is its first coordinate.
    bool noise_kind(const std::string& op, const Instr& in, zosl::stdlib::NoiseKind& kind, int& first)
    {
        using zosl::stdlib::NoiseKind;
        // genericnoise without a name string means unsigned Perlin.
        static const std::pair<const char*, NoiseKind> kFixed[] = {
            {"noise", NoiseKind::UPerlin},     {"snoise", NoiseKind::Perlin}, {"cellnoise", NoiseKind::Cell},
            {"hashnoise", NoiseKind::Hash},    {"genericnoise", NoiseKind::UPerlin},
        };
        const std::pair<const char*, NoiseKind>* fixed = nullptr;
        for (const auto& f : kFixed)
            if (op == f.first)
                fixed = &f;
        if (!fixed || in.nargs < 2)
            return false;
        const Operand& a1 = arg(in, 1);
        // Without a name string, the kind is the op's and the coordinates start at arg 1.
        if (a1.kind != Kind::String) {
            kind = fixed->second;
            first = 1;
            return true;
        }
        // A name must be a non-array constant. Its ustring bits are copied from the template, and
        // an unknown name gives false, which leaves the instruction to the handler.
        if (!a1.isconst || a1.arraylen)
            return false;
        ustring name;
        std::memcpy(static_cast<void*>(&name), tmpl(a1, 0), sizeof(name));
        first = 2;
        return zosl::stdlib::noiseKindFromName(name.string(), kind);
    }

    // Noise without periods or options, called straight from the machine
    // code with the coordinates' dual numbers.
    bool noise(const std::string& op, const Instr& in)
    {
        zosl::stdlib::NoiseKind kind;
        int first;
        if (!noise_kind(op, in, kind, first))
            return false;
        const Operand& r = arg(in, 0);
        if ((r.kind != Kind::Float && r.kind != Kind::Triple) || r.arraylen)
            return false;
        // dims counts components. (P, t), a triple then a float, gives 4. Only one or two
        // coordinate arguments and 1 to 4 dims are taken.
        int dims = 0;
        for (int a = first; a < in.nargs; ++a) {
            // A non-numeric argument after the coordinates means options, which the handler
            // parses.
            if (!scalar_num(arg(in, a)))
                return false;  // options follow
            dims += arg(in, a).kind == Kind::Triple ? 3 : 1;
        }
        if (in.nargs - first < 1 || in.nargs - first > 2 || dims < 1 || dims > 4)
            return false;
        if (kind == zosl::stdlib::NoiseKind::Cell) {
            // Constant per cell: its derivatives are zero.
            std::vector<Value*> x;
            // Cell noise uses plain coordinate values, component by component across the
            // arguments.
            for (int a = first; a < in.nargs; ++a)
                for (int c = 0; c < (arg(in, a).kind == Kind::Triple ? 3 : 1); ++c)
                    x.push_back(get_f(arg(in, a), c));
            if (r.kind == Kind::Triple)
                for (int c = 0; c < 3; ++c)
                    set_df(r, c, constant_value(emit_cell_noise(m_b, x, c)));
            else
                set_df(r, 0, constant_value(emit_cell_noise(m_b, x, -1)));
            return true;
        }
        // Without derivatives wanted, the value alone (gabor noise filters
        // by its coordinates' derivatives, so it always takes them).
        const bool derivs = r.dstride || kind == zosl::stdlib::NoiseKind::Gabor;
        // With derivatives, each coordinate and output channel takes three floats (value, dx, dy)
        // at per*d. Four dims with derivatives fill 12 input floats.
        const int per = derivs ? 3 : 1;  // floats per coordinate or channel
        constexpr int kMaxDims = 4, kMaxChannels = 3;
        // Input and output buffers are entry-block slots sized for the largest case: 4 dims and 3
        // channels.
        llvm::IRBuilder<> entry(&m_fn->getEntryBlock(), m_fn->getEntryBlock().begin());
        Value* x = entry.CreateAlloca(llvm::ArrayType::get(m_f32, uint64_t(per * kMaxDims)));
        Value* out = entry.CreateAlloca(llvm::ArrayType::get(m_f32, uint64_t(per * kMaxChannels)));
        auto slot = [&](Value* base, int i) { return m_b.CreateConstInBoundsGEP2_32(llvm::cast<llvm::AllocaInst>(base)->getAllocatedType(), base, 0, unsigned(i)); };
        int d = 0;
        for (int a = first; a < in.nargs; ++a)
            for (int c = 0; c < (arg(in, a).kind == Kind::Triple ? 3 : 1); ++c, ++d) {
                if (!derivs) {
                    m_b.CreateStore(get_f(arg(in, a), c), slot(x, d));
                    continue;
                }
                DVal v = get_df(arg(in, a), c);
                m_b.CreateStore(v.v, slot(x, per * d));
                m_b.CreateStore(v.dx, slot(x, per * d + 1));
                m_b.CreateStore(v.dy, slot(x, per * d + 2));
            }
        bool triple = r.kind == Kind::Triple;
        const bool gradient = kind == zosl::stdlib::NoiseKind::Perlin || kind == zosl::stdlib::NoiseKind::UPerlin;
        // Only gradient noises without derivatives may use a compiled kernel. If
        // gradient_noise_kernel has none for the shape, the host function is called.
        const NoiseKernel* kernel = derivs || !gradient ? nullptr : gradient_noise_kernel(dims, triple ? 3 : 1);
        auto* fty = llvm::FunctionType::get(m_b.getVoidTy(), {m_i32, m_i32, m_ptr, m_ptr, m_i32}, false);
        if (kernel)
            call_kernel(*kernel, {m_b.CreateBitCast(x, m_f32->getPointerTo()), m_b.CreateBitCast(out, m_f32->getPointerTo())});
        else
            call_host(derivs ? reinterpret_cast<void*>(&native_noise) : reinterpret_cast<void*>(&native_noise_value), fty,
                  {m_b.getInt32(uint32_t(kind)), m_b.getInt32(uint32_t(dims)), m_b.CreateBitCast(x, m_ptr),
                   m_b.CreateBitCast(out, m_ptr), m_b.getInt32(triple ? 1 : 0)});
        for (int c = 0; c < (triple ? 3 : 1); ++c) {
            Value* v = m_b.CreateLoad(m_f32, slot(out, per * c));
            // Only the kernel's output for unsigned Perlin is remapped here; the host functions'
            // results are stored as they come.
            if (kernel && kind == zosl::stdlib::NoiseKind::UPerlin)
                v = m_b.CreateFMul(fconst(0.5f), m_b.CreateFAdd(v, fconst(1.0f)));  // the library's (v + 1) / 2
            // Without derivatives, the result's derivatives are stored as zero.
            set_df(r, c, derivs ? DVal{v, m_b.CreateLoad(m_f32, slot(out, per * c + 1)), m_b.CreateLoad(m_f32, slot(out, per * c + 2))}
                                : DVal{v, zero(), zero()});
        }
        return true;
    }

    // ---- maths of the standard library, formula for formula ----

    DVal constant(float v) { return {fconst(v), zero(), zero()}; }
    // A run-time value with zero derivatives.
    DVal constant_value(Value* v) { return {v, zero(), zero()}; }
    // Selects value and derivatives together, so they always come from the same operand.
    DVal pick(Value* cond, const DVal& a, const DVal& b)
    {
        return {m_b.CreateSelect(cond, a.v, b.v), m_b.CreateSelect(cond, a.dx, b.dx), m_b.CreateSelect(cond, a.dy, b.dy)};
    }
    // float * dual and float - dual, as the library spells them.
    DVal scale(float k, const DVal& a)
    {
        // The constant times each term.
        return {m_b.CreateFMul(fconst(k), a.v), m_b.CreateFMul(fconst(k), a.dx), m_b.CreateFMul(fconst(k), a.dy)};
    }
    // k - a: the constant has no derivatives, so only a's are negated.
    DVal rsub(float k, const DVal& a) { return {m_b.CreateFSub(fconst(k), a.v), m_b.CreateFNeg(a.dx), m_b.CreateFNeg(a.dy)}; }
    DVal dsqrt(const DVal& a)
    {
        // A non-positive input gives 0 with zero derivatives. Otherwise d sqrt(a) = 0.5/s da: for
        // a=4, da=1, s=2 and dx=0.25.
        Value* nonpos = m_b.CreateFCmpOLE(a.v, zero());
        Value* s = m_b.CreateUnaryIntrinsic(llvm::Intrinsic::sqrt, a.v);
        Value* k = m_b.CreateFDiv(fconst(0.5f), s);
        return pick(nonpos, constant(0.0f), {s, m_b.CreateFMul(k, a.dx), m_b.CreateFMul(k, a.dy)});
    }
    // b wins only when strictly smaller, so ties and a NaN b yield a. dmax likewise yields b
    // unless a is strictly larger.
    DVal dmin(const DVal& a, const DVal& b) { return pick(m_b.CreateFCmpOLT(b.v, a.v), b, a); }
    DVal dmax(const DVal& a, const DVal& b) { return pick(m_b.CreateFCmpOGT(a.v, b.v), a, b); }
    DVal smoothstep(const DVal& e0, const DVal& e1, const DVal& x)
    {
        // t = (x - e0) / (e1 - e0) through safe_div, so e0 == e1 gives t = 0.
        DVal t = safe_div(sub(x, e0), sub(e1, e0));
        // t*t*(3 - 2t). For e0=0, e1=2, x=1: t=0.5, giving 0.25 * 2 = 0.5.
        DVal r = mul(mul(t, t), rsub(3.0f, scale(2.0f, t)));
        r = pick(m_b.CreateFCmpOGE(x.v, e1.v), constant(1.0f), r);
        // The lower test is applied last, so it wins when both hold.
        return pick(m_b.CreateFCmpOLT(x.v, e0.v), constant(0.0f), r);
    }
    DVal dot3(const Operand& a, const Operand& b)
    {
        // The products are summed in component order, left to right.
        DVal r = mul(get_df(a, 0), get_df(b, 0));
        r = add(r, mul(get_df(a, 1), get_df(b, 1)));
        return add(r, mul(get_df(a, 2), get_df(b, 2)));
    }

    // Per component over the result, as the handlers loop.
    template<class F> bool per_comp(const Instr& in, int nin, F&& f)
    {
        // The result must be a float or triple; int results go to the handler. There are at most
        // three inputs, matching v[3].
        const Operand& r = arg(in, 0);
        if (r.kind == Kind::Int || !scalar_num(r))
            return false;
        for (int a = 1; a <= nin; ++a)
            if (!scalar_num(arg(in, a)))
                return false;
        for (int c = 0; c < r.ncomp; ++c) {
            DVal v[3];
            for (int a = 0; a < nin; ++a)
                v[a] = get_df(arg(in, 1 + a), c);
            set_df(r, c, f(v));
        }
        return true;
    }

    bool maths(const std::string& op, const Instr& in)
    {
        int n = in.nargs;
        auto rounding = [&](llvm::Intrinsic::ID id) {
            // The derivatives of a rounded value are zero.
            return per_comp(in, 1, [&](DVal* v) { return DVal{m_b.CreateUnaryIntrinsic(id, v[0].v), zero(), zero()}; });
        };
        if (n == 2) {
            if (op == "floor") return rounding(llvm::Intrinsic::floor);
            if (op == "ceil") return rounding(llvm::Intrinsic::ceil);
            if (op == "round") return rounding(llvm::Intrinsic::round);
            if (op == "trunc") return rounding(llvm::Intrinsic::trunc);
            if (op == "abs" || op == "fabs")
                return per_comp(in, 1, [&](DVal* v) { return pick(m_b.CreateFCmpOLT(v[0].v, zero()), neg(v[0]), v[0]); });
            if (op == "sqrt")
                return per_comp(in, 1, [&](DVal* v) { return dsqrt(v[0]); });
            if (op == "Dx" || op == "Dy") {
                bool x = op == "Dx";
                // The result is the input's derivative, with zero derivatives of its own.
                return per_comp(in, 1, [&](DVal* v) { return DVal{x ? v[0].dx : v[0].dy, zero(), zero()}; });
            }
            if (op == "length" && arg(in, 1).kind == Kind::Triple && !arg(in, 1).arraylen && scalar_num(arg(in, 0))) {
                // sqrt(dot(v, v)), with dsqrt's zero guard.
                set_df(arg(in, 0), 0, dsqrt(dot3(arg(in, 1), arg(in, 1))));
                return true;
            }
        }
        if (n == 3) {
            if (op == "min") return per_comp(in, 2, [&](DVal* v) { return dmin(v[0], v[1]); });
            if (op == "max") return per_comp(in, 2, [&](DVal* v) { return dmax(v[0], v[1]); });
            if (op == "step")
                return per_comp(in, 2, [&](DVal* v) {
                    // step(edge, x): 0 when x < edge and 1 otherwise, including at equality.
                    return DVal{m_b.CreateSelect(m_b.CreateFCmpOLT(v[1].v, v[0].v), zero(), fconst(1.0f)), zero(), zero()};
                });
            if (op == "dot" && arg(in, 1).kind == Kind::Triple && arg(in, 2).kind == Kind::Triple && !arg(in, 1).arraylen
                && !arg(in, 2).arraylen && scalar_num(arg(in, 0))) {
                set_df(arg(in, 0), 0, dot3(arg(in, 1), arg(in, 2)));
                return true;
            }
        }
        if (n == 4) {
            // clamp(x, lo, hi) = min(max(x, lo), hi).
            if (op == "clamp") return per_comp(in, 3, [&](DVal* v) { return dmin(dmax(v[0], v[1]), v[2]); });
            if (op == "mix")
                return per_comp(in, 3, [&](DVal* v) { return add(mul(v[0], rsub(1.0f, v[2])), mul(v[1], v[2])); });
            if (op == "smoothstep") return per_comp(in, 3, [&](DVal* v) { return smoothstep(v[0], v[1], v[2]); });
        }
        return false;
    }

    bool assign(const Operand& d, const Operand& s)
    {
        // Arrays are left to the handler.
        if (d.arraylen || s.arraylen)
            return false;
        if ((d.kind == Kind::String && s.kind == Kind::String) || (d.kind == Kind::Closure && s.kind == Kind::Closure)) {
            // Strings and closures are copied as one 64-bit word.
            m_b.CreateStore(m_b.CreateLoad(m_i64, addr(s, 0, m_i64)), addr(d, 0, m_i64));
            return true;
        }
        if (!scalar_num(d) || !scalar_num(s))
            return false;
        // Any number into an int goes through get_i, so floats truncate toward zero.
        if (d.kind == Kind::Int) {
            set_i(d, get_i(s));
            return true;
        }
        if (s.kind == d.kind) {
            // Bits copied as they are, derivatives zeroed if the source has none.
            for (int c = 0; c < d.ncomp; ++c) {
                // Same-kind copies move float bits without conversion. A destination with
                // derivatives gets zeros when the source has none.
                m_b.CreateStore(load_f(s, c), addr(d, c, m_f32));
                if (d.dstride) {
                    m_b.CreateStore(s.dstride ? load_f(s, c + int(s.dstride)) : zero(), addr(d, c + int(d.dstride), m_f32));
                    m_b.CreateStore(s.dstride ? load_f(s, c + 2 * int(s.dstride)) : zero(),
                                    addr(d, c + 2 * int(d.dstride), m_f32));
                }
            }
            return true;
        }
        // Mixed kinds convert per component: an int becomes a float and a float broadcasts into a
        // triple.
        for (int c = 0; c < d.ncomp; ++c)
            set_df(d, c, get_df(s, c));
        return true;
    }

    bool binary(const std::string& op, const Operand& r, const Operand& a, const Operand& b)
    {
        if (r.kind == Kind::Int && a.kind == Kind::Int && b.kind == Kind::Int) {
            // All-int arithmetic wraps in 32 bits; division and mod go through int_div.
            Value *x = load_i(a), *y = load_i(b), *v;
            if (op == "add") v = m_b.CreateAdd(x, y);
            else if (op == "sub") v = m_b.CreateSub(x, y);
            else if (op == "mul") v = m_b.CreateMul(x, y);
            else v = int_div(x, y, op == "mod");
            set_i(r, v);
            return true;
        }
        if (op == "div" && r.kind == Kind::Triple && b.kind == Kind::Triple) {
            // A zero divisor vector gives zero, else components divide.
            Value* allz = m_b.getTrue();
            // Zero is chosen only when all three divisor components are zero; a single zero
            // component is divided as it is.
            for (int c = 0; c < 3; ++c)
                allz = m_b.CreateAnd(allz, m_b.CreateFCmpOEQ(get_f(b, c), zero()));
            for (int c = 0; c < 3; ++c) {
                DVal q = div_unsafe(get_df(a, c), get_df(b, c));
                set_df(r, c, {select0(allz, q.v), select0(allz, q.dx), select0(allz, q.dy)});
            }
            return true;
        }
        // Mixed kinds work per result component, with float operands broadcast and ints converted.
        for (int c = 0; c < r.ncomp; ++c) {
            DVal x = get_df(a, c), y = get_df(b, c);
            DVal v = op == "add" ? add(x, y)
                     : op == "sub" ? sub(x, y)
                     : op == "mul" ? mul(x, y)
                     : op == "div" ? safe_div(x, y)
                                   : mod(x, y);
            set_df(r, c, v);
        }
        return true;
    }

    bool compare(const std::string& op, const Operand& r, const Operand& a, const Operand& b)
    {
        // The result must be a non-array int, or the handler runs.
        if (r.kind != Kind::Int || r.arraylen)
            return false;
        if (a.kind == Kind::String && b.kind == Kind::String && !a.arraylen && !b.arraylen
            && (op == "eq" || op == "neq")) {
            // Strings compare by their 64-bit ustring words; ordering comparisons of strings go to
            // the handler.
            Value* same = m_b.CreateICmpEQ(m_b.CreateLoad(m_i64, addr(a, 0, m_i64)), m_b.CreateLoad(m_i64, addr(b, 0, m_i64)));
            set_bool(r, op == "eq" ? same : m_b.CreateNot(same));
            return true;
        }
        if (!scalar_num(a) || !scalar_num(b))
            return false;
        if (a.kind == Kind::Int && b.kind == Kind::Int) {
            Value *x = load_i(a), *y = load_i(b);
            // Signed predicates for ints.
            llvm::CmpInst::Predicate p = op == "eq" ? llvm::CmpInst::ICMP_EQ
                                         : op == "neq" ? llvm::CmpInst::ICMP_NE
                                         : op == "lt" ? llvm::CmpInst::ICMP_SLT
                                         : op == "gt" ? llvm::CmpInst::ICMP_SGT
                                         : op == "le" ? llvm::CmpInst::ICMP_SLE
                                                      : llvm::CmpInst::ICMP_SGE;
            set_bool(r, m_b.CreateICmp(p, x, y));
            return true;
        }
        // Per component: all must hold, except "not equal" where any may.
        llvm::CmpInst::Predicate p = op == "eq" ? llvm::CmpInst::FCMP_OEQ
                                     : op == "neq" ? llvm::CmpInst::FCMP_UNE
                                     : op == "lt" ? llvm::CmpInst::FCMP_OLT
                                     : op == "gt" ? llvm::CmpInst::FCMP_OGT
                                     : op == "le" ? llvm::CmpInst::FCMP_OLE
                                                  : llvm::CmpInst::FCMP_OGE;
        // Ordered predicates make any NaN compare false, except neq's UNE, which makes it true. A
        // float against a triple compares max(ncomp) components with the float broadcast: 1 == (1,
        // 1, 2) is false.
        bool any = op == "neq";
        int nc = std::max(a.ncomp, b.ncomp);
        Value* res = any ? m_b.getFalse() : m_b.getTrue();
        for (int c = 0; c < nc; ++c) {
            Value* x = m_b.CreateFCmp(p, get_f(a, c), get_f(b, c));
            res = any ? m_b.CreateOr(res, x) : m_b.CreateAnd(res, x);
        }
        set_bool(r, res);
        return true;
    }

    bool bitwise(const std::string& op, const Operand& r, Value* a, Value* b)
    {
        Value* v;
        // Shift counts are masked to 0..31, so a shift by 33 acts as a shift by 1. shr is
        // arithmetic and keeps the sign.
        if (op == "bitand") v = m_b.CreateAnd(a, b);
        else if (op == "bitor") v = m_b.CreateOr(a, b);
        else if (op == "xor") v = m_b.CreateXor(a, b);
        else if (op == "shl") v = m_b.CreateShl(a, m_b.CreateAnd(b, m_b.getInt32(31)));
        else if (op == "shr") v = m_b.CreateAShr(a, m_b.CreateAnd(b, m_b.getInt32(31)));
        else return false;
        set_i(r, v);
        return true;
    }
};

// ---- what stays out of the heap ----

// One function of machine code: a parameter's init code or a layer's main code.
struct Range {
    // A half-open instruction range.
    int begin, end;
    std::string name;
};

// Unused layers and empty ranges get no function. Each range is named by its first instruction,
// which build also uses as its key in range_fns and fns.
std::vector<Range> code_ranges(const ExecGroup& g, const std::string& prefix)
{
    std::vector<Range> ranges;
    auto add = [&](int begin, int end) {
        if (begin < end)
            ranges.push_back({begin, end, prefix + std::to_string(begin)});
    };
    for (const LayerProgram& lp : g.layers) {
        if (!lp.used)
            continue;
        for (const ParamInit& pi : lp.inits)
            add(pi.initbegin, pi.initend);
        add(lp.mainbegin, lp.mainend);
    }
    return ranges;
}

// The layer's own storage of a local or temporary number, if `o` is one.
const Operand* own_local(const ExecGroup& g, const Instr& in, const Operand& o)
{
    // An operand is the layer's own number only if it is a non-array int, float or triple local or
    // temporary of that layer, matches its symbol's offset, kind and derivative stride, and lies
    // in the layer's heap span.
    const LayerProgram& lp = g.layers[size_t(in.layer)];
    if (o.sym < 0 || size_t(o.sym) >= lp.syms.size())
        return nullptr;
    const Operand& own = lp.syms[size_t(o.sym)];
    SymType st = lp.master->symbols[size_t(o.sym)].symtype;
    bool number = own.kind == Kind::Int || own.kind == Kind::Float || own.kind == Kind::Triple;
    if ((st != SymType::Local && st != SymType::Temp) || !number || own.arraylen || own.off != o.off
        || own.kind != o.kind || own.dstride != o.dstride || own.off < lp.heapbegin || own.off >= lp.heapend)
        return nullptr;
    return &own;
}

// Where the machine code keeps a group's locals and temporaries.
struct Placement {
    // Per range, the numbers its function keeps to itself: no other range
    // and no handler call touches them.
    std::vector<std::vector<Operand>> registers;
    // Offsets of the locals that instructions reach in the heap. The rest
    // (kept in registers, or left unused by specialisation) need no reset:
    // nothing outside the layer's code sees a local, since connections and
    // renderer outputs are parameters.
    std::set<uint32_t> in_heap;
};

Placement place_locals(const ExecGroup& g, const std::vector<Range>& ranges, const std::vector<char>& calls)
{
    // One entry per heap offset, recording the first range that used it and whether every use so
    // far lets it leave the heap.
    struct Use {
        size_t range;
        const Operand* own;
        bool ok;
    };
    std::unordered_map<uint32_t, Use> uses;
    for (size_t r = 0; r < ranges.size(); ++r)
        for (int pc = ranges[r].begin; pc < ranges[r].end; ++pc) {
            const Instr& in = g.code[size_t(pc)];
            bool handler = in.ctl == Ctl::Plain && calls[size_t(pc)];
            for (int a = 0; a < in.nargs; ++a) {
                const Operand& o = g.operands[size_t(in.firstarg + a)];
                const Operand* own = own_local(g, in, o);
                // The first use records its range and symbol. A use from another range, through
                // another symbol, by a non-own operand, or by an instruction calling a handler
                // keeps the offset in the heap for good.
                auto [it, fresh] = uses.try_emplace(o.off, Use{r, own, own != nullptr});
                if (handler || !own || it->second.range != r || it->second.own != own)
                    it->second.ok = false;
            }
        }
    Placement p;
    p.registers.resize(ranges.size());
    // Operands left in the heap are recorded for resets_without.
    for (const auto& [off, use] : uses) {
        if (use.ok)
            p.registers[use.range].push_back(*use.own);
        else
            p.in_heap.insert(off);
    }
    // Map iteration order is unspecified, so each list is sorted by offset to make emission
    // repeatable.
    for (auto& l : p.registers)
        std::sort(l.begin(), l.end(), [](const Operand& a, const Operand& b) { return a.off < b.off; });
    return p;
}

// Symbols are laid out on 16-byte boundaries; the padding after one belongs
// to its slot.
uint32_t slot_end(const Operand& o)
{
    // Rounds the slot's end up to 16 bytes: offset 32 with 12 bytes gives (32 + 12 + 15) & ~15 =
    // 48.
    constexpr uint32_t kSlotAlign = 16;
    return (o.off + o.bytes() + kSlotAlign - 1) & ~(kSlotAlign - 1);
}

// Each layer's heap reset less the locals that do not live in the heap.
// Gaps narrower than a cache line are copied over rather than split at:
// the bytes in them are never read.
std::vector<std::vector<std::pair<uint32_t, uint32_t>>> resets_without(const ExecGroup& g, const Placement& p)
{
    // The holes are the slots of the layer's locals and temporaries whose offsets are not in
    // in_heap, each up to its slot end.
    constexpr uint32_t kWorthSkipping = 64;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> out(g.layers.size());
    for (size_t l = 0; l < g.layers.size(); ++l) {
        const LayerProgram& lp = g.layers[l];
        std::vector<std::pair<uint32_t, uint32_t>> holes;
        for (size_t s = 0; s < lp.syms.size(); ++s) {
            const Operand& o = lp.syms[s];
            SymType st = lp.master->symbols[s].symtype;
            if ((st == SymType::Local || st == SymType::Temp) && o.off >= lp.heapbegin && o.off < lp.heapend
                && !p.in_heap.count(o.off))
                holes.emplace_back(o.off, slot_end(o));
        }
        std::sort(holes.begin(), holes.end());
        // A piece starting within 64 bytes of the previous piece's end is merged into it. A reset
        // [0, 256) with a hole [64, 80) comes out whole, while a hole [64, 200) inside [0, 400)
        // leaves [0, 64) and [200, 400).
        auto keep = [&](uint32_t first, uint32_t last) {
            if (!out[l].empty() && first <= out[l].back().second + kWorthSkipping)
                out[l].back().second = std::max(out[l].back().second, last);
            else
                out[l].emplace_back(first, last);
        };
        for (auto [first, last] : lp.resets) {
            auto h = std::lower_bound(holes.begin(), holes.end(), std::make_pair(first, 0u));
            // Each hole starting inside the reset cuts it: the part before is kept and copying
            // resumes after the hole.
            for (; h != holes.end() && h->first < last; ++h) {
                if (h->first > first)
                    keep(first, h->first);
                first = std::max(first, h->second);
            }
            if (first < last)
                keep(first, last);
        }
    }
    return out;
}

// The globals the layers declare, and the geometric normal, which
// faceforward without a reference reads from its slot undeclared.
std::vector<int> declared_globals(const ExecGroup& g)
{
    // Ng is always included. Other slots are included only when a Global symbol of a used layer
    // sits at the slot's heap offset.
    static const ustring u_Ng("Ng");
    std::vector<int> out;
    for (size_t i = 0; i < g.globals.size(); ++i) {
        bool declared = g.globals[i].name == u_Ng;
        for (const LayerProgram& lp : g.layers)
            for (size_t s = 0; lp.used && !declared && s < lp.syms.size(); ++s)
                declared = lp.master->symbols[s].symtype == SymType::Global && lp.syms[s].off == g.globals[i].op.off;
        if (declared)
            out.push_back(int(i));
    }
    return out;
}

// ---- the compiler ----

class NativeCodeImpl : public NativeCode {
public:
    // Removes only this code's module from the JIT, under the mutex that builds also hold. Errors
    // from the removal are discarded.
    ~NativeCodeImpl() override
    {
        if (tracker) {
            std::lock_guard<std::recursive_mutex> lock(*jit_mutex);
            llvm::consumeError(tracker->remove());
        }
    }
    std::shared_ptr<llvm::orc::LLJIT> jit;  // kept alive while the code is
    std::shared_ptr<std::recursive_mutex> jit_mutex;
    llvm::orc::ResourceTrackerSP tracker;
};

// Runs compilation on the caller's thread or on one worker started by the first enqueue, and
// publishes results into the group. The JIT and its target machine are created once, on first
// need, and shared by every NativeCodeImpl.
class Backend : public NativeBackend {
public:
    explicit Backend(ShadingSystemImpl& ss) : m_ss(ss) {}

    ~Backend() override
    {
        {
            // Stop is set and the queue emptied under the lock, so the worker, once woken, returns
            // without taking another group.
            std::lock_guard<std::mutex> lock(m_qmutex);
            m_stop = true;
            m_queue.clear();
        }
        m_qcv.notify_all();
        if (m_worker.joinable())
            m_worker.join();
    }

    bool compile(ShaderGroup& group) override
    {
        // Without a specialised program there is nothing to compile; a group that already has
        // native code reports true.
        if (!group.exec || group.native.load(std::memory_order_acquire))
            return group.native.load() != nullptr;
        // The generation is sampled before the build so a rebuild meanwhile discards the result
        // instead of publishing stale code.
        int generation = group.generation.load();
        std::string why;
        std::shared_ptr<NativeCodeImpl> code = build(group, why);
        if (!code) {
            std::lock_guard<std::mutex> lock(m_statmutex);
            ++m_failed;
            // Logged once per reason, not per group or attempt.
            if (m_reasons.insert(why).second)
                m_ss.warning("No native code for group " + group.name.string()
                             + "; it and any group failing the same way shade on the interpreter: " + why);
            return false;
        }
        if (group.generation.load() != generation)
            return false;  // the group was rebuilt meanwhile
        {
            std::lock_guard<std::mutex> lock(m_statmutex);
            ++m_compiled;
            m_seconds += code->stats.compile_seconds;
            m_inlined += code->stats.instrs_inline;
            m_called += code->stats.instrs_called;
        }
        // native_code is stored before the release store of native, so a reader that acquires the
        // pointer finds its owner set.
        group.native_code = code;
        group.native.store(code.get(), std::memory_order_release);
        return true;
    }

    void enqueue(const ShaderGroupRef& group) override
    {
        std::lock_guard<std::mutex> lock(m_qmutex);
        if (m_stop)
            return;
        m_queue.push_back(group);
        ++m_pending;
        // The worker thread starts with the first queued group.
        if (!m_worker.joinable())
            m_worker = std::thread([this] { work(); });
        // m_pending counts queued and in-progress groups; wait_idle waits for it to drop to zero.
        m_qcv.notify_all();
    }

    void wait_idle() override
    {
        std::unique_lock<std::mutex> lock(m_qmutex);
        m_idlecv.wait(lock, [this] { return m_pending == 0; });
    }

    std::string stats() const override
    {
        std::lock_guard<std::mutex> lock(m_statmutex);
        std::ostringstream s;
        s << "  Native groups: " << m_compiled << " compiled, " << m_failed << " on the interpreter\n";
        if (m_compiled)
            s << "  Native compile time: " << m_seconds << " s; instructions in place " << m_inlined
              << ", calling handlers " << m_called << "\n";
        for (const std::string& r : m_reasons)
            s << "  Not compiled: " << r << "\n";
        return s.str();
    }

private:
    ShadingSystemImpl& m_ss;

    std::mutex m_jitinit;
    std::shared_ptr<llvm::orc::LLJIT> m_jit;
    std::shared_ptr<std::recursive_mutex> m_jitmutex = std::make_shared<std::recursive_mutex>();
    std::unique_ptr<llvm::TargetMachine> m_tm;
    std::string m_jiterror;
    // Reported by LLVM while m_jitmutex is held (builds and code removal).
    std::shared_ptr<std::string> m_session_errors = std::make_shared<std::string>();
    long long m_serial = 0;
    std::string m_kernels_failed;  // why kernels are not compiled, once one failed

    mutable std::mutex m_statmutex;
    int m_compiled = 0, m_failed = 0;
    long long m_inlined = 0, m_called = 0;
    double m_seconds = 0;
    std::set<std::string> m_reasons;

    std::mutex m_qmutex;
    std::condition_variable m_qcv, m_idlecv;
    std::deque<ShaderGroupRef> m_queue;
    int m_pending = 0;
    bool m_stop = false;
    std::thread m_worker;

    void work()
    {
        for (;;) {
            ShaderGroupRef g;
            {
                std::unique_lock<std::mutex> lock(m_qmutex);
                // Stop is checked before the queue, so groups still queued at shutdown are not
                // compiled.
                m_qcv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                g = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Compilation runs outside the queue lock, so enqueue never waits on a build.
            compile(*g);
            // The reference is dropped before the pending count falls, so waiters wake after the
            // worker has let the group go.
            g.reset();
            std::lock_guard<std::mutex> lock(m_qmutex);
            if (--m_pending == 0)
                m_idlecv.notify_all();
        }
    }

    bool start_jit(std::string& why)
    {
        // A failure is remembered, so later calls fail at once with the same reason.
        std::lock_guard<std::mutex> lock(m_jitinit);
        if (m_jit)
            return true;
        if (!m_jiterror.empty()) {
            why = m_jiterror;
            return false;
        }
        std::unique_ptr<llvm::orc::LLJIT> jit = make_host_jit(m_session_errors, why);
        if (!jit) {
            m_jiterror = why;
            return false;
        }
        // The optimiser's target: the compiler's own machine.
        auto jtmb = llvm::orc::JITTargetMachineBuilder::detectHost();
        if (!jtmb) {
            m_jiterror = why = "no target for this host: " + error_text(jtmb.takeError());
            return false;
        }
        // This target machine only drives the optimiser's target-specific analyses; code
        // generation is done by the JIT.
        jtmb->setCodeGenOptLevel(llvm::CodeGenOpt::Default);
        auto tm = jtmb->createTargetMachine();
        if (!tm) {
            m_jiterror = why = error_text(tm.takeError());
            return false;
        }
        m_tm = std::move(*tm);
        m_jit = std::shared_ptr<llvm::orc::LLJIT>(std::move(jit));
        return true;
    }

    void optimise(llvm::Module& m)
    {
        llvm::LoopAnalysisManager lam;
        llvm::FunctionAnalysisManager fam;
        llvm::CGSCCAnalysisManager cgam;
        llvm::ModuleAnalysisManager mam;
        // The four analysis managers are registered and cross-linked, which PassBuilder needs
        // before the O2 module pipeline can run.
        llvm::PassBuilder pb(m_tm.get());
        pb.registerModuleAnalyses(mam);
        pb.registerCGSCCAnalyses(cgam);
        pb.registerFunctionAnalyses(fam);
        pb.registerLoopAnalyses(lam);
        pb.crossRegisterProxies(lam, fam, cgam, mam);
        llvm::ModulePassManager mpm = pb.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2);
        mpm.run(m, mam);
    }

    // Where calls to `k` go: its build for this machine, compiled once for
    // the process, or, once that has failed (the reason logged once), the
    // library's function as built with the runtime, with the same results.
    void* kernel_address(const NoiseKernel& k)
    {
        // A compiled kernel is tried only until one fails. After that every kernel goes to
        // k.address and the warning is not repeated.
        if (m_kernels_failed.empty()) {
            std::string why;
            if (void* compiled = compiled_kernel(k, m_ss.debug_native_kernels_fail.load(std::memory_order_relaxed), why))
                return compiled;
            m_kernels_failed = why;
            m_ss.warning("Native code calls the library's noise as built, not compiled for this machine: " + why);
        }
        return k.address;
    }

    std::shared_ptr<NativeCodeImpl> build(ShaderGroup& group, std::string& why)
    {
        auto t0 = std::chrono::steady_clock::now();
        if (!start_jit(why))
            return nullptr;
        const ExecGroup& g = *group.exec;
        // The LLVM session serves one build or code removal at a time; everything below, lookups
        // included, runs under this lock.
        std::lock_guard<std::recursive_mutex> lock(*m_jitmutex);
        auto ctx = std::make_unique<llvm::LLVMContext>();
        auto mod = std::make_unique<llvm::Module>("group", *ctx);
        mod->setDataLayout(m_jit->getDataLayout());
        mod->setTargetTriple(m_jit->getTargetTriple().str());
        // A serial in every symbol name keeps builds from clashing in the shared main library.
        std::string prefix = "g" + std::to_string(++m_serial) + "_";
        CodeGen gen(g, *ctx, *mod);
        std::vector<Range> ranges = code_ranges(g, prefix);
        // A first emission finds the instructions that call handlers; their
        // operands must stay in the heap, where handlers look.
        gen.calls.assign(g.code.size(), 0);
        for (const Range& r : ranges)
            gen.emit_range(r.name, r.begin, r.end, {})->eraseFromParent();
        // Counters are zeroed so the stats reflect only the final emission.
        gen.inlined = gen.called = 0;
        Placement placement = place_locals(g, ranges, gen.calls);
        std::unordered_map<int, llvm::Function*> range_fns;
        // The final functions keep, in their own slots, each range's private numbers.
        for (size_t i = 0; i < ranges.size(); ++i)
            range_fns[ranges[i].begin] = gen.emit_range(ranges[i].name, ranges[i].begin, ranges[i].end, placement.registers[i]);
        auto code = std::make_shared<NativeCodeImpl>();
        // Locals kept in registers or never reached are taken out of the resets, which the entry
        // copies before each layer.
        code->resets = resets_without(g, placement);
        code->globals = declared_globals(g);
        const std::string entry_name = prefix + "entry";
        emit_group_entry(*mod, g, entry_name, {.resets = &code->resets, .globals = &code->globals, .ranges = &range_fns});
        if (m_ss.debug_native_fail.load(std::memory_order_relaxed))
            add_unresolved_reference(*mod, prefix);
        // Binds each kernel declaration used by the code to its compiled or library address.
        for (const NoiseKernel* k : gen.kernels)
            call_kernel_at(*mod, *k, kernel_address(*k));
        std::string verr;
        llvm::raw_string_ostream vs(verr);
        if (llvm::verifyModule(*mod, &vs)) {
            // The verifier's message is cut to 200 characters.
            why = "generated code did not verify: " + vs.str().substr(0, 200);
            return nullptr;
        }
        optimise(*mod);
        code->jit = m_jit;
        code->jit_mutex = m_jitmutex;
        // Each build gets its own tracker, so destroying one NativeCodeImpl removes only its
        // module.
        code->tracker = m_jit->getMainJITDylib().createResourceTracker();
        if (llvm::Error err = m_jit->addIRModule(code->tracker, llvm::orc::ThreadSafeModule(std::move(mod), std::move(ctx)))) {
            why = "could not add the code: " + error_text(std::move(err));
            return nullptr;
        }
        // fns is indexed by instruction and non-null only at range starts; entry() returns null
        // elsewhere.
        code->fns.assign(g.code.size(), nullptr);
        for (const auto& [begin, end, name] : ranges) {
            // Errors are cleared before each lookup, so any session report belongs to that lookup.
            // An LLJIT lookup is what compiles the module, so compile failures first show here.
            m_session_errors->clear();
            auto sym = m_jit->lookup(name);
            if (!sym) {
                // The session's own report says why; the lookup's only which
                // symbols went missing with it.
                std::string lookup = error_text(sym.takeError());
                why = "compilation failed: " + (m_session_errors->empty() ? lookup : *m_session_errors);
                return nullptr;
            }
            code->fns[size_t(begin)] = reinterpret_cast<NativeFn>(sym->getAddress());
        }
        auto entry = m_jit->lookup(entry_name);
        if (!entry) {
            why = "compilation failed: " + error_text(entry.takeError());
            return nullptr;
        }
        // The entry is looked up last, after every range function has resolved.
        code->group_fn = reinterpret_cast<NativeGroupFn>(entry->getAddress());
        code->stats.instrs_inline = gen.inlined;
        code->stats.instrs_called = gen.called;
        // The time covers JIT start-up on the first build, code generation, optimisation and
        // compilation.
        code->stats.compile_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return code;
    }
};

}  // namespace

// Nothing is compiled and no thread is started until the first compile or enqueue.
std::unique_ptr<NativeBackend> make_native_backend(ShadingSystemImpl& ss) { return std::make_unique<Backend>(ss); }

}  // namespace OSL::pvt
