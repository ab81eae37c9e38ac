/*
 * Rewrites a shader's instruction list in place to make it smaller. It folds arithmetic on
 * constants into copies of shared constant symbols, replaces temporaries written once with a
 * constant by that constant, writes a result straight into the destination of the copy that
 * follows it, and drops pure instructions whose temporaries nobody reads. Each pass recounts reads
 * and writes per symbol, marks instructions in a keep vector and calls compact, so jump targets,
 * init-code ranges and the main entry stay in line with the shorter list. optimize repeats the
 * passes until none reports a change, or at most eight rounds. It then marks untouched temporaries
 * and constants dead instead of erasing them, so symbol indices stay valid.
 */
#include "shadinglang/compiler/optimize.h"

#include <cmath>
#include <set>
#include <string>

namespace zosl::oslc {

namespace {

// Per-symbol tallies, indexed like ir.syms, of how many instruction arguments read and write each
// symbol.
struct Counts {
    std::vector<int> reads, writes;
};

// Counting is per argument slot, so an instruction naming a symbol twice counts it twice;
// written[k] picks the tally that slot adds to.
Counts count(const ShaderIR& ir) {
    Counts c;
    c.reads.assign(ir.syms.size(), 0);
    c.writes.assign(ir.syms.size(), 0);
    for (const Instr& in : ir.code)
        for (size_t k = 0; k < in.args.size(); ++k) (in.written[k] ? c.writes : c.reads)[in.args[k]]++;
    return c;
}

// Drops the instructions not marked in `keep`; every jump target, init-code
// range and the main entry move to the next kept instruction.
void compact(ShaderIR& ir, const std::vector<bool>& keep) {
    // remap has one extra slot for the end of the code, so ranges that end at code.size() map to
    // the new size. remap[i] is the number of kept instructions before i: that is i's new index if
    // it is kept, and the next kept instruction's index if not. Example: keep {1,0,1} gives remap
    // {0,1,1,2}, so a jump to the dropped instruction 1 lands on old instruction 2, which is now
    // at index 1.
    std::vector<int> remap(ir.code.size() + 1);
    int n = 0;
    for (size_t i = 0; i < ir.code.size(); ++i) {
        remap[i] = n;
        if (keep[i]) ++n;
    }
    remap[ir.code.size()] = n;
    std::vector<Instr> out;
    out.reserve(n);
    for (size_t i = 0; i < ir.code.size(); ++i) {
        if (!keep[i]) continue;
        Instr in = std::move(ir.code[i]);
        // A target is clamped into [0, code.size()] before the lookup, so a negative or
        // past-the-end jump never reads outside remap.
        for (int& j : in.jumps) j = remap[std::min<size_t>(size_t(std::max(j, 0)), ir.code.size())];
        out.push_back(std::move(in));
    }
    for (Symbol& s : ir.syms) {
        // Only symbols with init code carry an initBegin/initEnd range worth moving.
        if (!s.initexpr) continue;
        s.initBegin = remap[s.initBegin];
        s.initEnd = remap[s.initEnd];
    }
    ir.mainBegin = remap[ir.mainBegin];
    ir.code = std::move(out);
}

// Returns the index of a live constant symbol equal to v, or appends a new one. New names continue
// after the highest "$const<N>" found, so with $const1 and $const4 present the next is $const5.
// Dead constants are never reused, but they still count for numbering.
int internConst(ShaderIR& ir, const ConstValue& v) {
    int maxN = 0;
    for (size_t i = 0; i < ir.syms.size(); ++i) {
        const Symbol& s = ir.syms[i];
        if (s.kind != SymKind::Const) continue;
        if (!s.dead && s.value == v) return int(i);
        if (s.name.rfind("$const", 0) == 0) maxN = std::max(maxN, std::atoi(s.name.c_str() + 6));
    }
    Symbol s;
    s.name = "$const" + std::to_string(maxN + 1);
    s.kind = SymKind::Const;
    s.type = v.type;
    s.value = v;
    s.hasValue = true;
    ir.syms.push_back(std::move(s));
    return int(ir.syms.size()) - 1;
}

// Only non-array constants with a known value can feed folding and propagation.
bool isConst(const ShaderIR& ir, int s) {
    const Symbol& S = ir.syms[s];
    return S.kind == SymKind::Const && S.hasValue && !S.type.isArray();
}

// The components of a numeric constant as floats (one for scalars).
std::vector<float> comps(const ConstValue& v) {
    // An integer constant becomes a single float so it can be mixed with float components.
    if (v.type.isInt()) return {float(v.i[0])};
    return v.f;
}

// Evaluates a pure arithmetic or comparison op on constants; false if it
// can't (or shouldn't, like a division by zero).
bool evaluate(const std::string& op, const std::vector<const ConstValue*>& a, const TypeSpec& rt, ConstValue& out) {
    // Any operand that is neither numeric nor a triple stops the fold before any op is tried.
    out = ConstValue();
    out.type = rt;
    for (auto* v : a)
        if (!(v->type.isNumeric() || v->type.isTriple())) return false;
    if (op == "neg") {
        if (a.size() != 1) return false;
        // Negation goes through unsigned, so negating the most negative int wraps; an int result
        // is refused unless the destination is int.
        if (a[0]->type.isInt()) { out.i = {int(0u - unsigned(a[0]->i[0]))}; return rt.isInt(); }
        out.f = a[0]->f;
        for (float& f : out.f) f = -f;
        return rt == a[0]->type;
    }
    if (a.size() != 2) return false;
    const ConstValue &x = *a[0], &y = *a[1];
    // add, sub and mul are done in unsigned so overflow wraps. div refuses a zero divisor and
    // INT32_MIN / -1, whose quotient doesn't fit.
    if (x.type.isInt() && y.type.isInt()) {
        int p = x.i[0], q = y.i[0], r;
        if (op == "add") r = int(unsigned(p) + unsigned(q));
        else if (op == "sub") r = int(unsigned(p) - unsigned(q));
        else if (op == "mul") r = int(unsigned(p) * unsigned(q));
        else if (op == "div") { if (q == 0 || (p == INT32_MIN && q == -1)) return false; r = p / q; }
        else if (op == "eq") r = p == q;
        else if (op == "neq") r = p != q;
        else if (op == "lt") r = p < q;
        else if (op == "gt") r = p > q;
        else if (op == "le") r = p <= q;
        else if (op == "ge") r = p >= q;
        else if (op == "bitand") r = p & q;
        else if (op == "bitor") r = p | q;
        else if (op == "xor") r = p ^ q;
        else return false;
        // The op is already evaluated here, but a destination that isn't int still abandons the
        // fold.
        if (!rt.isInt()) return false;
        out.i = {r};
        return true;
    }
    // A scalar operand is broadcast to the other's width: 2 mul (1,2,3) becomes (2,2,2)*(1,2,3) =
    // (2,4,6).
    std::vector<float> p = comps(x), q = comps(y);
    size_t n = std::max(p.size(), q.size());
    if (p.size() == 1) p.assign(n, p[0]);
    if (q.size() == 1) q.assign(n, q[0]);
    bool cmp = op == "eq" || op == "neq";
    if (cmp) {
        if (!rt.isInt()) return false;
        // Equality compares every component, so two triples are equal only when all three match.
        bool eq = p == q;
        out.i = {op == "eq" ? eq : !eq};
        return true;
    }
    // Ordering comparisons fold only for scalars; on triples they reach the loop below and are
    // refused there.
    if (n == 1 && (op == "lt" || op == "gt" || op == "le" || op == "ge")) {
        float s = p[0], t = q[0];
        int r = op == "lt" ? s < t : op == "gt" ? s > t : op == "le" ? s <= t : s >= t;
        if (!rt.isInt()) return false;
        out.i = {r};
        return true;
    }
    std::vector<float> r(n);
    for (size_t k = 0; k < n; ++k) {
        if (op == "add") r[k] = p[k] + q[k];
        else if (op == "sub") r[k] = p[k] - q[k];
        else if (op == "mul") r[k] = p[k] * q[k];
        else if (op == "div") {
            // One zero divisor component stops the whole fold and leaves the division for run
            // time.
            if (q[k] == 0.0f) return false;
            r[k] = p[k] / q[k];
        } else return false;
    }
    // The result's width must match the destination, so a triple result going into a float is not
    // folded.
    if (int(n) != rt.components() || rt.isInt()) return false;
    out.f = r;
    return true;
}

// Ops with no effect besides writing their first argument.
bool isPure(const std::string& op) {
    // Built once, on the first call. removeDeadOps keeps any op missing from this set even when
    // its result is unused.
    static const std::set<std::string> pure = {
        "assign", "add", "sub", "mul", "div", "mod", "neg", "eq", "neq", "lt", "gt", "le", "ge", "bitand", "bitor",
        "xor", "shl", "shr", "compl", "compref", "aref", "mxcompref", "color", "point", "vector", "normal", "matrix",
        "abs", "fabs", "ceil", "floor", "round", "trunc", "sign", "sqrt", "inversesqrt", "cbrt", "exp", "exp2",
        "expm1", "log", "log2", "log10", "logb", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh",
        "tanh", "erf", "erfc", "pow", "fmod", "min", "max", "mix", "step", "smoothstep", "select", "isnan", "isinf",
        "isfinite", "dot", "cross", "length", "distance", "normalize", "luminance", "blackbody", "wavelength_color",
        "determinant", "transpose", "concat", "strlen", "startswith", "endswith", "stoi", "stof", "substr", "getchar",
        "hash", "noise", "snoise", "cellnoise", "hashnoise", "pnoise", "psnoise", "Dx", "Dy", "Dz", "filterwidth",
        "arraylength", "transform", "transformv", "transformn", "transformc", "format", "closure", "raytype",
        "backfacing", "surfacearea", "calculatenormal", "arraycopy", "spline", "splineinverse"};
    return pure.count(op) > 0;
}

// `op T ...` whose every argument is constant becomes `assign T $const`.
bool foldConstants(ShaderIR& ir) {
    bool changed = false;
    for (Instr& in : ir.code) {
        // Only instructions that write their first argument qualify, because the fold turns them
        // into an assign to that argument.
        if (in.args.empty() || !in.written[0]) continue;
        bool arith = in.op == "add" || in.op == "sub" || in.op == "mul" || in.op == "div" || in.op == "neg" ||
                     in.op == "eq" || in.op == "neq" || in.op == "lt" || in.op == "gt" || in.op == "le" ||
                     in.op == "ge" || in.op == "bitand" || in.op == "bitor" || in.op == "xor";
        bool comp = in.op == "compref";
        if (!arith && !comp) continue;
        std::vector<const ConstValue*> a;
        bool all = true;
        for (size_t k = 1; k < in.args.size(); ++k) {
            // Every source argument must be a known constant; a single variable argument leaves
            // the instruction unchanged.
            if (in.written[k] || !isConst(ir, in.args[k])) { all = false; break; }
            a.push_back(&ir.syms[in.args[k]].value);
        }
        if (!all) continue;
        const TypeSpec rt = ir.syms[in.args[0]].type;
        ConstValue v;
        if (comp) {
            // compref folds only when a triple is indexed by an int from 0 to 2 into a float
            // destination. Example: compref of (1,2,3) with index 1 becomes an assign of 2.
            if (a.size() != 2 || !a[0]->type.isTriple() || !a[1]->type.isInt()) continue;
            int idx = a[1]->i[0];
            if (idx < 0 || idx > 2 || !rt.isFloat()) continue;
            v.type = rt;
            v.f = {a[0]->f[idx]};
        } else if (!evaluate(in.op, a, rt, v)) {
            continue;
        }
        // The result becomes a shared constant symbol and the instruction a plain copy, which
        // propagateConstants can then remove in the same round.
        int c = internConst(ir, v);
        int dst = in.args[0];
        in.op = "assign";
        in.args = {dst, c};
        in.written = {true, false};
        changed = true;
    }
    return changed;
}

// A temporary written once with a constant of its own type is that constant.
bool propagateConstants(ShaderIR& ir) {
    // Counts come from the code before this pass, so a temporary written by two instructions is
    // never replaced.
    Counts c = count(ir);
    std::vector<int> replace(ir.syms.size(), -1);
    std::vector<bool> keep(ir.code.size(), true);
    bool changed = false;
    for (size_t i = 0; i < ir.code.size(); ++i) {
        const Instr& in = ir.code[i];
        if (in.op != "assign" || in.args.size() != 2) continue;
        int t = in.args[0], k = in.args[1];
        const Symbol& T = ir.syms[t];
        // Only temporaries written exactly once qualify, and the constant's type must equal the
        // temporary's; otherwise the assign stays.
        if (T.kind != SymKind::Temp || c.writes[t] != 1 || !isConst(ir, k) || ir.syms[k].type != T.type) continue;
        replace[t] = k;
        keep[i] = false;
        changed = true;
    }
    if (!changed) return false;
    // Every read of a replaced temporary now names the constant. Its single write was the dropped
    // assign, so no written slot needs changing.
    for (Instr& in : ir.code)
        for (size_t k = 0; k < in.args.size(); ++k)
            if (!in.written[k] && replace[in.args[k]] >= 0) in.args[k] = replace[in.args[k]];
    compact(ir, keep);
    return true;
}

// `op T ...; assign X T` writes X directly when T has no other use.
bool coalesceCopies(ShaderIR& ir) {
    Counts c = count(ir);
    std::vector<bool> keep(ir.code.size(), true);
    bool changed = false;
    // Only adjacent pairs are looked at: the op and the copy of its result must be consecutive
    // instructions.
    for (size_t i = 0; i + 1 < ir.code.size(); ++i) {
        if (!keep[i]) continue;
        Instr& in = ir.code[i];
        const Instr& next = ir.code[i + 1];
        if (next.op != "assign" || next.args.size() != 2 || in.args.empty() || !in.written[0]) continue;
        int t = next.args[1], x = next.args[0];
        // T must be a temporary written only by this op and read only by the copy, so renaming its
        // write loses no other use.
        if (in.args[0] != t || ir.syms[t].kind != SymKind::Temp || c.writes[t] != 1 || c.reads[t] != 1) continue;
        if (ir.syms[x].type != ir.syms[t].type || ir.syms[x].kind == SymKind::Const) continue;
        bool clean = true;
        // The pair is skipped when X is also a source of the op, when the op is a function call,
        // or when the op has jump targets.
        for (size_t k = 1; k < in.args.size(); ++k) clean &= in.args[k] != x;
        if (!clean || in.op == "functioncall" || !in.jumps.empty()) continue;
        in.args[0] = x;
        keep[i + 1] = false;
        changed = true;
        // Steps over the copy just dropped so it is not taken as the head of a new pair.
        ++i;
    }
    if (changed) compact(ir, keep);
    return changed;
}

// Pure ops whose results nobody reads.
bool removeDeadOps(ShaderIR& ir) {
    Counts c = count(ir);
    std::vector<bool> keep(ir.code.size(), true);
    bool changed = false;
    for (size_t i = 0; i < ir.code.size(); ++i) {
        const Instr& in = ir.code[i];
        // An instruction is dead when every argument it writes is a temporary that is never read.
        // A pure op with no written argument at all also counts as dead.
        if (!isPure(in.op) || in.args.empty()) continue;
        bool dead = true;
        for (size_t k = 0; k < in.args.size() && dead; ++k)
            if (in.written[k]) dead = ir.syms[in.args[k]].kind == SymKind::Temp && c.reads[in.args[k]] == 0;
        if (!dead) continue;
        keep[i] = false;
        changed = true;
    }
    if (changed) compact(ir, keep);
    return changed;
}

// Only temporaries and constants that are not struct fields, have no fields and appear in no
// instruction are marked. Marking instead of erasing keeps every symbol index valid; listSymbols
// and internConst skip dead symbols.
void removeUnusedSymbols(ShaderIR& ir) {
    Counts c = count(ir);
    for (size_t i = 0; i < ir.syms.size(); ++i) {
        Symbol& s = ir.syms[i];
        if ((s.kind == SymKind::Temp || s.kind == SymKind::Const) && s.parent < 0 && s.fields.empty() &&
            c.reads[i] + c.writes[i] == 0)
            s.dead = true;
    }
}

}  // namespace

void optimize(ShaderIR& ir, int level) {
    if (level <= 0) {
        // Results are computed straight into their destination at every
        // level, as the code generator means them; -O0 only skips the rest.
        while (coalesceCopies(ir)) {
        }
        removeUnusedSymbols(ir);
        return;
    }
    // Folding runs before propagation, so an assign created by a fold can vanish in the same
    // round. Eight rounds cap the work.
    for (int pass = 0; pass < 8; ++pass) {
        bool changed = foldConstants(ir);
        changed |= propagateConstants(ir);
        // Level 1 only folds and propagates; level 2 and above also coalesce copies and drop dead
        // ops.
        if (level >= 2) {
            changed |= coalesceCopies(ir);
            changed |= removeDeadOps(ir);
        }
        if (!changed) break;
    }
    removeUnusedSymbols(ir);
}

}  // namespace zosl::oslc
