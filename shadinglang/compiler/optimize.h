#pragma once
// Clean-up passes over the generated instructions, and the symbols'
// first/last read and write positions the object code records.
#include "shadinglang/compiler/ir.h"

namespace zosl::oslc {

void computeRanges(ShaderIR& ir);

// Level 0 leaves the code alone; 1 and 2 fold constants, drop unused
// temporaries and write results straight into their destination.
void optimize(ShaderIR& ir, int level);

}  // namespace zosl::oslc
