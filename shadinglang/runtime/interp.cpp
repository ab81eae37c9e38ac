// The interpreter: walks pre-decoded instructions, recursing into the
// structured blocks that conditionals, loops and inlined function bodies
// delimit, and calls each instruction's typed handler.

#include <cmath>
#include <cstring>

#include "shadinglang/runtime/debug_uninit.h"
#include "shadinglang/runtime/exec.h"

namespace OSL::pvt {

// Ints and floats are true when nonzero, strings when non-empty and closures when non-null; any
// other kind counts as true.
static inline bool truth(Exec& e, const Operand& o)
{
    switch (o.kind) {
    case Kind::Int: return *iptr(e, o) != 0;
    case Kind::Float: return *fptr(e, o) != 0.0f;
    case Kind::String: return !sptr(e, o)->empty();
    case Kind::Closure: return *cptr(e, o) != nullptr;
    default: return true;
    }
}

// The loop's jumps bound four consecutive ranges: init from pc+1 to jump[0], condition to jump[1],
// body to jump[2] and step to jump[3]. Init runs once. For and while loops test before each body,
// while a do-while runs the body first and tests after the step.
static Flow run_loop(Exec& e, const Instr& in, int pc)
{
    Flow f = run_range(e, pc + 1, in.jump[0]);
    if (f != Flow::Normal)
        return f;
    const Operand& cond = e.arg(in, 0);
    bool body_first = in.ctl == Ctl::DoWhile;
    for (;;) {
        if (!body_first) {
            run_range(e, in.jump[0], in.jump[1]);
            if (!truth(e, cond))
                break;
        }
        body_first = false;
        // Break leaves the loop and Return or Exit propagate, while Continue and Normal both go on
        // to the step.
        f = run_range(e, in.jump[1], in.jump[2]);
        if (f == Flow::Break)
            break;
        if (f == Flow::Return || f == Flow::Exit)
            return f;
        run_range(e, in.jump[2], in.jump[3]);
        if (in.ctl == Ctl::DoWhile) {
            run_range(e, in.jump[0], in.jump[1]);
            if (!truth(e, cond))
                break;
            // After a true test this skips the test at the top, so a do-while evaluates its
            // condition once per iteration.
            body_first = true;
        }
    }
    // Leaving through a false test or a break is normal flow for the caller.
    return Flow::Normal;
}

// A NaN keeps its sign bit in the name, so a negative NaN is reported as "-nan".
static const char* nonfinite_name(float v)
{
    if (std::isnan(v))
        return std::signbit(v) ? "-nan" : "nan";
    return v > 0 ? "inf" : "-inf";
}

// Reports the first value (or derivative) that is not finite among the
// floats an instruction wrote, naming the symbol and the op.
static void check_finite(Exec& e, const Instr& in)
{
    const Opcode& op = source_op(e, in);
    const ShaderMaster& m = *e.grp->layers[in.layer].master;
    for (int i = 0; i < in.nargs; ++i) {
        const Operand& o = e.arg(in, i);
        if (!op.argwrites(i) || (o.kind != Kind::Float && o.kind != Kind::Triple && o.kind != Kind::Matrix))
            continue;
        int n = o.ncomp * o.elements();
        const float* p = fptr(e, o);
        // With derivatives, dstride is the float offset to each of the two derivative sets, so d =
        // 1 and 2 scan them after the value. Only the first non-finite float is reported, and then
        // the check stops.
        for (int d = 0; d < (o.dstride ? 3 : 1); ++d)
            for (int c = 0; c < n; ++c) {
                float v = p[d * o.dstride + c];
                if (std::isfinite(v))
                    continue;
                std::string name = o.sym >= 0 ? m.symbols[o.sym].name.string() : std::string("?");
                e.ss->runtime_error(std::string("Detected ") + nonfinite_name(v) + " value in "
                                    + (d ? "the derivatives of " : "") + name + " at "
                                    + source_location(e, in) + " (op " + op.op.string() + ")");
                return;
            }
    }
}

// Runs instructions in [begin, end) and returns how control left. It is Normal after running off
// the end or hitting End; otherwise it is the Return, Exit, Break or Continue that stopped it, for
// the enclosing construct to handle.
Flow run_range(Exec& e, int begin, int end)
{
    const Instr* code = e.grp->code.data();
    for (int pc = begin; pc < end;) {
        const Instr& in = code[pc];
        // Before an instruction that reads connected values, each of its listed connections not
        // yet satisfied in this context is satisfied, which may run the upstream layer.
        if (in.nuse) {
            auto& done = e.ctx->conn_done();
            for (int i = 0; i < in.nuse; ++i) {
                int c = e.grp->intlists[in.usebegin + i];
                if (!done[c])
                    satisfy_connection(e, c);
            }
        }
        switch (in.ctl) {
        case Ctl::Plain:
            // The uninitialised-read check runs before the handler and the finiteness check after
            // it, so they see the instruction's inputs and its outputs respectively.
            if (e.debug_uninit) [[unlikely]]
                check_uninitialized(e, in);
            in.fn(e, in);
            if (e.debugnan) [[unlikely]]
                check_finite(e, in);
            ++pc;
            break;
        case Ctl::Nop:
            ++pc;
            break;
        // UseParam does nothing itself; any connections it carries were already satisfied above.
        case Ctl::UseParam:
            ++pc;
            break;
        case Ctl::Block: {
            Flow f = run_range(e, in.jump[0], in.jump[1]);
            if (f != Flow::Normal)
                return f;
            pc = in.jump[2];
            break;
        }
        case Ctl::If: {
            // The then-range runs from pc+1 to jump[0] and the else-range from jump[0] to jump[1];
            // both continue at jump[1].
            Flow f = truth(e, e.arg(in, 0)) ? run_range(e, pc + 1, in.jump[0])
                                           : run_range(e, in.jump[0], in.jump[1]);
            if (f != Flow::Normal)
                return f;
            pc = in.jump[1];
            break;
        }
        case Ctl::For:
        case Ctl::While:
        case Ctl::DoWhile: {
            Flow f = run_loop(e, in, pc);
            if (f != Flow::Normal)
                return f;
            pc = in.jump[3];
            break;
        }
        case Ctl::FunctionCall: {
            // The inlined body swallows Return, Break and Continue, and execution resumes after
            // it; only Exit propagates outward.
            Flow f = run_range(e, pc + 1, in.jump[0]);
            if (f == Flow::Exit)
                return f;
            pc = in.jump[0];
            break;
        }
        case Ctl::Return: return Flow::Return;
        case Ctl::Exit: return Flow::Exit;
        case Ctl::Break: return Flow::Break;
        case Ctl::Continue: return Flow::Continue;
        case Ctl::End: return Flow::Normal;
        }
    }
    return Flow::Normal;
}

static void trace_layer(Exec& e, const LayerProgram& lp, const char* what)
{
    const std::string& shader = lp.master->name.string();
    e.ss->message("(" + shader + " " + lp.name.string() + ") " + what + " " + std::to_string(lp.index) + " "
                  + lp.name.string() + " " + shader + "\n");
}

// A layer's init or main code: its machine code when the group has it.
static void run_top(Exec& e, int begin, int end)
{
    if (begin >= end)
        return;
    // When the group has native code with an entry at this instruction index, that entry replaces
    // interpretation of the whole range.
    if (e.native)
        if (NativeFn fn = e.native->entry(begin)) {
            fn(&e, e.heap);
            return;
        }
    run_range(e, begin, end);
}

void fetch_userdata(Exec& e, const LayerProgram& lp)
{
    // Asks the renderer for each userdata symbol straight into its heap slot, requesting
    // derivatives when the symbol's storage has them (nonzero dstride).
    for (int s : lp.userdata) {
        const Operand& o = lp.syms[s];
        const Symbol& sym = lp.master->symbols[s];
        e.ss->renderer()->get_userdata(o.dstride != 0, sym.name, o.type.simple, e.sg, e.heap + o.off);
    }
}

// Runs a layer at most once per context; the flag is set before anything runs, so a connection
// leading back here during the run returns at once. The group's entry layer first runs the listed
// entry layers. The order is then: heap ranges restored from the template, uninitialised values
// poisoned if that check is on, param init code, userdata, and main code.
void run_layer(Exec& e, int layer)
{
    const LayerProgram& lp = e.grp->layers[layer];
    e.debug_layers = e.ss->debug_layers;
    if (e.debug_layers && lp.named_entry) [[unlikely]]
        trace_layer(e, lp, "checking for already-run layer");
    auto& state = e.ctx->layer_state();
    if (state[layer]) {
        if (e.debug_layers && lp.named_entry) [[unlikely]]
            trace_layer(e, lp, "  taking early exit, already executed layer");
        return;
    }
    state[layer] = 1;
    if (e.debug_layers) [[unlikely]]
        trace_layer(e, lp, "enter layer");
    if (layer == e.grp->group_entry)
        for (int l : e.grp->entry_layers)
            run_layer(e, l);
    // e.layer is saved and restored because connections can run other layers in the middle of this
    // one.
    int saved = e.layer;
    e.layer = layer;
    e.debugnan = e.ss->debugnan;
    e.debug_uninit = e.ss->debug_uninit;
    // Native code brings its own list of heap ranges to reset.
    const auto& resets = e.native ? e.native->resets[size_t(layer)] : lp.resets;
    for (const auto& [first, last] : resets)
        std::memcpy(e.heap + first, e.grp->heap_template.data() + first, last - first);
    if (e.debug_uninit)
        poison_uninitialized(e, layer);
    for (const ParamInit& pi : lp.inits)
        run_top(e, pi.initbegin, pi.initend);
    fetch_userdata(e, lp);
    run_top(e, lp.mainbegin, lp.mainend);
    if (e.debug_layers) [[unlikely]]
        trace_layer(e, lp, "exit layer");
    e.layer = saved;
}

// With no component selected and matching kind, width and element count, values and derivatives
// are copied as raw bytes: 8 per component for strings and closures, 4 otherwise. A destination
// with derivatives gets zero derivatives when the source has none.
static void copy_value(Exec& e, const Operand& dst, int dstcomp, const Operand& src, int srccomp)
{
    if (dstcomp < 0 && srccomp < 0 && dst.kind == src.kind && dst.ncomp == src.ncomp
        && dst.elements() == src.elements()) {
        size_t unit = (dst.kind == Kind::String || dst.kind == Kind::Closure) ? 8 : 4;
        size_t n = unit * dst.ncomp * dst.elements();
        std::memcpy(e.heap + dst.off, e.heap + src.off, n);
        if (dst.dstride) {
            if (src.dstride) {
                std::memcpy(fptr(e, dst) + dst.dstride, fptr(e, src) + src.dstride, n);
                std::memcpy(fptr(e, dst) + 2 * dst.dstride, fptr(e, src) + 2 * src.dstride, n);
            } else {
                zero_derivs(e, dst);
            }
        }
        return;
    }
    if (dst.kind == Kind::String || dst.kind == Kind::Closure || src.kind == Kind::String
        || src.kind == Kind::Closure || dst.kind == Kind::Matrix || src.kind == Kind::Matrix)
        return;  // incompatible kinds are refused when connecting
    // Otherwise components go through DF, over the smaller element count. With srccomp 1 and a
    // colour destination, all three components get source component 1; with dstcomp 2, only
    // component 2 is written, from source component 0.
    int n = dstcomp >= 0 ? 1 : dst.ncomp;
    for (int k = 0; k < std::min(dst.elements(), src.elements()); ++k)
        for (int c = 0; c < n; ++c) {
            DF v = getdf(e, src, srccomp >= 0 ? srccomp : c, k);
            setdf(e, dst, dstcomp >= 0 ? dstcomp : c, v, k);
        }
}

void satisfy_connection(Exec& e, int conn)
{
    // The connection is marked done before its source layer runs, so it is not satisfied again
    // from within that run.
    e.ctx->conn_done()[conn] = 1;
    const ConnCopy& cc = e.grp->conns[conn];
    // A layer already run is not asked again, so it has nothing to trace.
    if (!e.ctx->layer_state()[cc.srclayer])
        run_layer(e, cc.srclayer);
    copy_value(e, cc.dst, cc.dstcomp, cc.src, cc.srccomp);
}

const Opcode& source_op(Exec& e, const Instr& in)
{
    return e.grp->layers[in.layer].master->ops[in.srcop];
}

std::string source_location(Exec& e, const Instr& in)
{
    const Opcode& op = source_op(e, in);
    // A null source file name prints as empty, giving ":LINE".
    return std::string(op.sourcefile.c_str() ? op.sourcefile.c_str() : "") + ":"
           + std::to_string(op.sourceline);
}

std::string layer_description(Exec& e)
{
    const LayerProgram& lp = e.lp();
    return "(group " + e.group->name.string() + ", layer " + std::to_string(lp.index) + " "
           + lp.name.string() + ", shader " + lp.master->name.string() + ")";
}

void shader_error(Exec& e, const Instr&, const std::string& msg)
{
    e.ss->runtime_error("Shader error [" + e.lp().master->name.string() + "]: " + msg);
}

void shader_warning(Exec& e, const Instr&, const std::string& msg)
{
    e.ss->runtime_warning("Shader warning [" + e.lp().master->name.string() + "]: " + msg);
}

DF dsqrt(const DF& a)
{
    // Non-positive inputs give 0 with zero derivatives, which also keeps 0.5/s from dividing by
    // zero; otherwise derivatives are scaled by 0.5/sqrt(x), the slope of the square root.
    if (a.val <= 0.0f)
        return DF(0.0f);
    float s = std::sqrt(a.val);
    return chain(a, s, 0.5f / s);
}

DV normalize(const DV& v)
{
    DF len = dsqrt(dot(v, v));
    // A zero-length vector returns the zero vector instead of dividing by its length.
    if (len.val == 0.0f)
        return DV{DF(0), DF(0), DF(0)};
    return DV{div_unsafe(v.x, len), div_unsafe(v.y, len), div_unsafe(v.z, len)};
}

}  // namespace OSL::pvt
