/*
 * Specialises a decoded group in place before it runs, working layer by layer over the group's
 * shared instruction list. For each used layer it counts how often each symbol is read and
 * written. It then marks group-wide fixed symbols constant, both in the layer's symbol table and
 * in the operands that name them. Foldable instructions are run once against the heap template, so
 * their results become template data. Conditionals on constants are turned into plain blocks, and
 * pure instructions whose temporaries nobody reads are dropped over several passes. Instructions
 * are only ever set to Nop and never erased, so jump indices into the code stay as they were;
 * warn_unfolded is a separate read-only pass over the result.
 */
#include "shadinglang/runtime/group_folding.h"

#include <vector>

#include "shadinglang/runtime/opcodes.h"

namespace OSL::pvt {

namespace {

// Per-layer bookkeeping of how often each symbol is read and written by the
// instructions that survive.
struct Usage {
    // Indexed by the layer's symbol number; counts one per operand slot, so an instruction naming
    // a symbol twice adds two.
    std::vector<int> reads, writes;
};

bool reads_arg(const Opcode& op, int a) { return op.argreads(a); }
bool writes_arg(const Opcode& op, int a) { return op.argwrites(a); }

// Counts only this layer's instructions that are not Nop, so calling it again after instructions
// are dropped gives the current counts; symbol numbers come from the master's argument list, not
// from the decoded operands.
Usage count_usage(const ExecGroup& g, const LayerProgram& lp, int layer)
{
    Usage u;
    u.reads.assign(lp.syms.size(), 0);
    u.writes.assign(lp.syms.size(), 0);
    const ShaderMaster& m = *lp.master;
    for (const Instr& in : g.code) {
        if (in.layer != layer || in.ctl == Ctl::Nop)
            continue;
        const Opcode& op = m.ops[in.srcop];
        for (int a = 0; a < in.nargs; ++a) {
            int s = m.args[op.firstarg + a];
            if (reads_arg(op, a))
                ++u.reads[s];
            if (writes_arg(op, a))
                ++u.writes[s];
        }
    }
    return u;
}

// Marks the symbol and every operand of this layer's instructions that names it at its base
// offset; operands addressing it at another offset (an element or a component) keep their own
// flag.
void mark_const(ExecGroup& g, int layer, int sym)
{
    g.layers[layer].syms[sym].isconst = true;
    for (Instr& in : g.code)
        if (in.layer == layer)
            for (int a = 0; a < in.nargs; ++a)
                if (g.operands[in.firstarg + a].sym == sym && g.operands[in.firstarg + a].off == g.layers[layer].syms[sym].off)
                    g.operands[in.firstarg + a].isconst = true;
}

// True when any connection copies into this symbol of this layer, since its value then comes from
// another layer at run time.
bool is_connected_input(const ExecGroup& g, int layer, int sym)
{
    for (const ConnCopy& c : g.conns)
        if (c.dstlayer == layer && c.dst.sym == sym)
            return true;
    return false;
}

}  // namespace

// Does nothing below optimisation level 1. Folded handlers run through a scratch context with
// empty globals and write straight into g.heap_template, and only ops flagged OpPure are run this
// way.
void specialize(ShadingSystemImpl& ss, const ShaderGroup& group, ExecGroup& g)
{
    if (ss.optimize < 1)
        return;
    // A context to run folded instructions in; its heap is the template.
    ShadingContext scratch(ss, nullptr);
    ShaderGlobals sg{};
    Exec e;
    e.heap = g.heap_template.data();
    e.ctx = &scratch;
    e.sg = &sg;
    e.grp = &g;
    e.group = &group;
    e.ss = &ss;

    for (int l = 0; l < int(g.layers.size()); ++l) {
        LayerProgram& lp = g.layers[l];
        if (!lp.used)
            continue;
        const ShaderMaster& m = *lp.master;
        Usage u = count_usage(g, lp, l);
        // A parameter with init code gets its value computed at run time, so it is never treated
        // as fixed.
        std::vector<char> has_init(lp.syms.size(), 0);
        for (const ParamInit& pi : lp.inits)
            has_init[pi.sym] = 1;

        // Values fixed for the whole group.
        for (size_t s = 0; s < m.symbols.size(); ++s) {
            const Symbol& sym = m.symbols[s];
            bool fixed = false;
            if (sym.symtype == SymType::Const)
                fixed = true;
            else if (sym.symtype == SymType::Param && !has_init[s] && !is_connected_input(g, l, int(s))
                     && u.writes[s] == 0 && !lp.syms[s].type.closure && !lp.syms[s].type.isStructBased()) {
                // The symbol's own lockgeom is the default; a same-named instance value overrides
                // it and stays locked only if both it and the symbol are locked and it is not
                // interactive; with several such values the last one wins.
                bool lock = sym.lockgeom;
                for (const InstanceValue& iv : group.layers[l].values)
                    if (iv.name == sym.name)
                        lock = iv.lockgeom && sym.lockgeom && !iv.interactive;
                fixed = lock;
            }
            if (fixed)
                mark_const(g, l, int(s));
        }

        // Fold instructions whose inputs are all fixed and whose result is
        // written nowhere else.
        for (size_t pc = 0; pc < g.code.size(); ++pc) {
            Instr& in = g.code[pc];
            // Instructions that carry connections (nuse) are never folded, because running them is
            // what satisfies those connections.
            if (in.layer != l || in.ctl != Ctl::Plain || in.nuse)
                continue;
            const Opcode& op = m.ops[in.srcop];
            const OpSpec* spec = find_op(op.op);
            if (!spec || !(spec->flags & OpPure))
                continue;
            // An instruction with no operands has nothing to fold, and ops needing spaces are
            // refused whenever any operand is a string.
            bool ok = in.nargs > 0;
            if (spec->flags & OpNeedsSpaces)
                for (int a = 0; a < in.nargs; ++a)
                    if (g.operands[in.firstarg + a].kind == Kind::String)
                        ok = false;
            int dest = -1;
            for (int a = 0; a < in.nargs && ok; ++a) {
                const Operand& o = g.operands[in.firstarg + a];
                int s = m.args[op.firstarg + a];
                if (writes_arg(op, a)) {
                    SymType st = m.symbols[s].symtype;
                    // The written operand must be the only one, written exactly once in the layer
                    // (by counts taken before folding), a Temp or Local, not also read by this op
                    // and not a closure; every other operand must already be constant.
                    if (dest >= 0 || u.writes[s] != 1 || (st != SymType::Temp && st != SymType::Local)
                        || reads_arg(op, a) || o.kind == Kind::Closure)
                        ok = false;
                    dest = s;
                } else if (!o.isconst) {
                    ok = false;
                }
            }
            if (!ok || dest < 0)
                continue;
            e.layer = l;
            // The handler writes its result into the template heap, and mark_const then lets later
            // instructions fold on it in the same forward loop: if t1 = 2*3 at pc 5 folds, then t2
            // = t1+1 at pc 6 sees all inputs constant and folds as well.
            in.fn(e, in);
            in.ctl = Ctl::Nop;
            mark_const(g, l, dest);
        }

        // Conditionals on fixed values keep only the branch taken.
        for (size_t pc = 0; pc < g.code.size(); ++pc) {
            Instr& in = g.code[pc];
            if (in.layer != l || in.ctl != Ctl::If || in.nuse || in.nargs < 1)
                continue;
            const Operand& c = g.operands[in.firstarg];
            if (!c.isconst)
                continue;
            // Condition kinds other than int and float count as true here.
            bool truth = c.kind == Kind::Int ? *reinterpret_cast<const int*>(e.heap + c.off) != 0
                         : c.kind == Kind::Float ? *reinterpret_cast<const float*>(e.heap + c.off) != 0.0f
                                                 : true;
            // Worked example: an If at pc 10 has jump[0]=15 and jump[1]=20. If true, the Block
            // runs 11..14, resumes at 20, and 15..19 become Nop. If false, it runs 15..19, resumes
            // at 20, and 11..14 become Nop.
            int j0 = in.jump[0], j1 = in.jump[1];
            in.ctl = Ctl::Block;
            in.jump[0] = truth ? int(pc) + 1 : j0;
            in.jump[1] = truth ? j0 : j1;
            in.jump[2] = j1;
            // The branch not taken can never run: drop it, so nothing in it
            // counts as used or is warned about.
            int dead0 = truth ? j0 : int(pc) + 1, dead1 = truth ? j1 : j0;
            // Dead instructions that carry connections keep their control kind.
            for (int d = dead0; d < dead1 && d < int(g.code.size()); ++d)
                if (!g.code[d].nuse)
                    g.code[d].ctl = Ctl::Nop;
        }

        // Instructions whose results nobody reads.
        for (int pass = 0; pass < 4; ++pass) {
            Usage cur = count_usage(g, lp, l);
            bool changed = false;
            for (Instr& in : g.code) {
                if (in.layer != l || in.ctl != Ctl::Plain)
                    continue;
                const Opcode& op = m.ops[in.srcop];
                const OpSpec* spec = find_op(op.op);
                // Only pure ops without side effects are candidates; one stays if any symbol it
                // writes is not a Temp or Local, or is read anywhere in the layer.
                if (!spec || (spec->flags & OpSideEffect) || !(spec->flags & OpPure))
                    continue;
                bool dead = true;
                for (int a = 0; a < in.nargs && dead; ++a) {
                    if (!writes_arg(op, a))
                        continue;
                    int s = m.args[op.firstarg + a];
                    SymType st = m.symbols[s].symtype;
                    if ((st != SymType::Temp && st != SymType::Local) || cur.reads[s] > 0)
                        dead = false;
                }
                if (dead) {
                    in.ctl = Ctl::Nop;
                    changed = true;
                }
            }
            if (!changed)
                break;
        }
    }
}

namespace {

// Which operand must be constant for an op to cost nothing per point, and
// what to say when it is not. -1: the op itself is the issue.
struct UnfoldedIssue {
    const char* op;
    int arg;
    const char* issue;
};

// Rows with arg of 0 or more warn only when that operand exists and is not constant; rows with -1
// warn whenever the op is still present after specialisation.
const UnfoldedIssue kUnfolded[] = {
    {"format", -1, "new string creation couldn't be optimized to a constant."},
    {"concat", -1, "new string creation couldn't be optimized to a constant."},
    {"substr", -1, "new string creation couldn't be optimized to a constant."},
    {"texture", 1, "texture name cannot be converted to a handle."},
    {"texture3d", 1, "texture name cannot be converted to a handle."},
    {"environment", 1, "texture name cannot be converted to a handle."},
    {"gettextureinfo", 1, "texture name cannot be converted to a handle."},
    {"strlen", -1, "need for string characters couldn't be optimized away."},
    {"startswith", -1, "need for string characters couldn't be optimized away."},
    {"endswith", -1, "need for string characters couldn't be optimized away."},
    {"getchar", -1, "need for string characters couldn't be optimized away."},
    {"stoi", -1, "need for string characters couldn't be optimized away."},
    {"stof", -1, "need for string characters couldn't be optimized away."},
    {"error", -1, "error() call present in optimized shader."},
};

}  // namespace

// Off unless the integer attribute "opt_warnings" exists and is nonzero. Looks only at Plain
// instructions of used layers, so code that was folded or dropped is not reported.
void warn_unfolded(const ShadingSystemImpl& ss, const ShaderGroup& group, const ExecGroup& g)
{
    auto it = ss.extra_int_attribs.find("opt_warnings");
    if (it == ss.extra_int_attribs.end() || !it->second)
        return;
    for (const Instr& in : g.code) {
        if (in.ctl != Ctl::Plain || !g.layers[in.layer].used)
            continue;
        const LayerProgram& lp = g.layers[in.layer];
        const Opcode& op = lp.master->ops[in.srcop];
        for (const UnfoldedIssue& u : kUnfolded) {
            if (op.op != u.op)
                continue;
            if (u.arg >= 0 && (u.arg >= in.nargs || g.operands[in.firstarg + u.arg].isconst))
                continue;
            std::string name = op.op.string();
            // Every message except error()'s is prefixed with the op name, for example "texture():
            // texture name cannot be converted to a handle."
            std::string issue = u.arg >= 0 || name == "error" ? std::string(u.issue) : name + "(): " + u.issue;
            if (u.arg >= 0)
                issue = name + "(): " + u.issue;
            // Each warning names the group, the layer, and the source file and line of the op.
            ss.warning("Optimization warning:\n  group:  " + group.name.string() + "\n  layer:  "
                       + lp.name.string() + "\n  source: " + op.sourcefile.string() + ":"
                       + std::to_string(op.sourceline) + "\n  issue:  " + issue);
        }
    }
}

}  // namespace OSL::pvt
