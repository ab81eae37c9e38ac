#include "shadinglang/compiler/symbol_usage.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace zosl::oslc {

namespace {

void touch(int& first, int& last, int pc) {
    if (first < 0 || pc < first) first = pc;
    if (pc > last) last = pc;
}

void use(Symbol& s, int pc, bool read, bool write) {
    if (read) touch(s.firstRead, s.lastRead, pc);
    if (write) touch(s.firstWrite, s.lastWrite, pc);
}

bool isLoop(const Instr& in) { return in.op == "for" || in.op == "while" || in.op == "dowhile"; }

// From the first instruction of the loop's test to the last one of the loop.
struct LoopSpan {
    int begin, end;
};

}  // namespace

void computeRanges(ShaderIR& ir) {
    for (auto& s : ir.syms) s.firstRead = s.lastRead = s.firstWrite = s.lastWrite = -1;
    std::vector<LoopSpan> loops;  // the loops the current instruction is in, outermost first
    for (int pc = 0; pc < int(ir.code.size()); ++pc) {
        const Instr& in = ir.code[pc];
        if (isLoop(in) && !in.jumps.empty() && !in.args.empty()) {
            LoopSpan span{in.jumps.front(), *std::max_element(in.jumps.begin(), in.jumps.end()) - 1};
            // The loop's condition lives from its first evaluation to the loop's end.
            Symbol& cond = ir.syms[in.args[0]];
            use(cond, pc + 1, true, true);
            use(cond, span.end, true, true);
            loops.push_back(span);
        }
        for (size_t k = 0; k < in.args.size(); ++k) {
            Symbol& s = ir.syms[in.args[k]];
            bool write = in.written[k], read = !write;
            use(s, pc, read, write);
            // A symbol written before or inside a loop may carry its value
            // from one iteration into the next.
            for (const LoopSpan& loop : loops) {
                if (s.firstWrite < 0 || s.firstWrite > loop.end) continue;
                use(s, loop.begin, read, write);
                use(s, loop.end, read, write);
            }
        }
        while (!loops.empty() && loops.back().end <= pc) loops.pop_back();
    }
}

std::vector<int> derivativeArgs(const ShaderIR& ir, const Instr& in) {
    auto type = [&](size_t k) { return ir.syms[in.args[k]].type; };
    const std::string& op = in.op;
    size_t n = in.args.size();
    if (op == "Dx" || op == "Dy" || op == "Dz" || op == "filterwidth" || op == "calculatenormal" || op == "area")
        return n > 1 ? std::vector<int>{1} : std::vector<int>{};
    // Lookups filter over the footprint of their coordinates, unless the
    // caller passes that footprint explicitly after them.
    auto lookup = [&](std::vector<int> coords) {
        size_t after = size_t(coords.back()) + 1;
        if (n <= size_t(coords.back()) || (after < n && !type(after).isString())) return std::vector<int>{};
        return coords;
    };
    if (op == "texture") return lookup({2, 3});
    if (op == "texture3d" || op == "environment") return lookup({2});
    // Only the gabor noise filters; a name known only at run time might be it.
    bool noise = op == "noise" || op == "snoise" || op == "pnoise" || op == "psnoise";
    if (noise && n > 2 && type(1).isString()) {
        const Symbol& name = ir.syms[in.args[1]];
        if (name.kind == SymKind::Const && name.hasValue && !name.value.s.empty() && name.value.s[0] != "gabor")
            return {};
        std::vector<int> coords;
        for (size_t k = 2; k < n && !type(k).isString(); ++k) coords.push_back(int(k));
        return coords;
    }
    return {};
}

void markDerivatives(ShaderIR& ir) {
    for (Symbol& s : ir.syms) s.derivs = false;
    for (const Instr& in : ir.code)
        for (int k : derivativeArgs(ir, in)) ir.syms[in.args[k]].derivs = true;
    // Backwards over the code, so that most chains settle in one sweep.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = ir.code.rbegin(); it != ir.code.rend(); ++it) {
            bool needed = false;
            for (size_t k = 0; k < it->args.size(); ++k) needed |= it->written[k] && ir.syms[it->args[k]].derivs;
            if (!needed) continue;
            for (size_t k = 0; k < it->args.size(); ++k) {
                Symbol& s = ir.syms[it->args[k]];
                if (it->written[k] || s.derivs || s.kind == SymKind::Const) continue;
                s.derivs = true;
                changed = true;
            }
        }
    }
}

}  // namespace zosl::oslc
