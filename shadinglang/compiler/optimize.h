#pragma once
// Clean-up passes over the generated instructions.
#include "shadinglang/compiler/ir.h"

namespace zosl::oslc {

// Every level writes results straight into their destination; 1 and 2 also
// fold and propagate constants, 2 drops unused instructions and temporaries.
void optimize(ShaderIR& ir, int level);

}  // namespace zosl::oslc
