#pragma once
// Clean-up passes over the generated instructions, and the symbols'
// first/last read and write positions the object code records.
#include "shadinglang/compiler/ir.h"

namespace zosl::oslc {

void computeRanges(ShaderIR& ir);

// Every level writes results straight into their destination; 1 and 2 also
// fold and propagate constants, 2 drops unused instructions and temporaries.
void optimize(ShaderIR& ir, int level);

}  // namespace zosl::oslc
