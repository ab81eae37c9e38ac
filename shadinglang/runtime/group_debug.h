#pragma once
// The uninitialised-value check built into a group under "debug_uninit";
// see group_debug.cpp.

#include "shadinglang/runtime/group.h"

namespace OSL::pvt {

// Fills a layer's locals and temporaries in the heap template with values
// that mark them as never written.
void fill_uninit_markers(ExecGroup& g, const LayerProgram& lp);

// Routes every plain instruction through the check; run after folding.
void add_debug_checks(ShaderGroup& group, ExecGroup& g);

}  // namespace OSL::pvt
