#pragma once
// Detection of reads of values never written, for the "debug_uninit" option.

#include "shadinglang/runtime/exec.h"

namespace OSL::pvt {

// Fills the layer's locals and temporaries with values that mark them unset.
void poison_uninitialized(Exec& e, int layer);
// Reports (and clears) any marked value the instruction is about to read.
void check_uninitialized(Exec& e, const Instr& in);

}  // namespace OSL::pvt
