#include "shadinglang/compiler/optimize.h"

namespace zosl::oslc {

void computeRanges(ShaderIR& ir) {
    for (auto& s : ir.syms) s.firstRead = s.lastRead = s.firstWrite = s.lastWrite = -1;
    auto touch = [](int& first, int& last, int pc) {
        if (first < 0 || pc < first) first = pc;
        if (pc > last) last = pc;
    };
    for (size_t pc = 0; pc < ir.code.size(); ++pc) {
        const Instr& in = ir.code[pc];
        for (size_t k = 0; k < in.args.size(); ++k) {
            Symbol& s = ir.syms[in.args[k]];
            if (in.written[k]) touch(s.firstWrite, s.lastWrite, int(pc));
            else touch(s.firstRead, s.lastRead, int(pc));
        }
    }
}

void optimize(ShaderIR& ir, int level) {
    (void)ir;
    (void)level;
}

}  // namespace zosl::oslc
