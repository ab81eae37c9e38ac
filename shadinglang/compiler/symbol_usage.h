#pragma once
// What the object code records about how instructions use symbols: the
// first/last read and write of each symbol, which symbols need derivatives,
// and which instruction arguments have their derivatives taken.
#include <vector>

#include "shadinglang/compiler/ir.h"

namespace zosl::oslc {

// Read and write ranges. A symbol that keeps a value across the iterations of
// a loop it is used in has its ranges widened over the whole loop, so that
// whoever reuses storage by lifetime never reuses it inside that loop.
void computeRanges(ShaderIR& ir);

// Argument positions of `in` whose derivatives the operation uses.
std::vector<int> derivativeArgs(const ShaderIR& ir, const Instr& in);

// Marks the symbols whose derivatives are needed: those arguments, and every
// non-constant symbol an instruction reads to compute something that needs them.
void markDerivatives(ShaderIR& ir);

}  // namespace zosl::oslc
