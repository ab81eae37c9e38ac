#pragma once
// Runtime specialisation of a decoded group: parameters whose values are
// fixed for the whole group become constants, instructions whose inputs are
// all constant are evaluated once and dropped, conditionals on constants
// keep only the branch taken, and code whose results nobody reads goes.

#include "shadinglang/runtime/shadingsys_impl.h"

namespace OSL::pvt {

void specialize(ShadingSystemImpl& ss, const ShaderGroup& group, ExecGroup& g);

// With "opt_warnings": warns about what stayed in the specialised code that a
// renderer would want gone (strings built per point, texture names that are
// not constant, error() calls).
void warn_unfolded(const ShadingSystemImpl& ss, const ShaderGroup& group, const ExecGroup& g);

}  // namespace OSL::pvt
