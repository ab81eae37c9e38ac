#pragma once
// Turns testshade's options into a complete shader group.

#include "options.h"
#include "shadinglang/runtime/oslexec.h"

namespace testshade {

// Builds and ends the group; null if it could not be built.
// `connect_failed` tells whether a command-line connection was refused.
OSL::ShaderGroupRef build_group(OSL::ShadingSystem* ss, const Options& opt, bool& connect_failed);

// "-v": the group as text and its layers (with their parameters under
// "--oslquery").
void print_group(OSL::ShadingSystem* ss, OSL::ShaderGroup* group, const Options& opt);

}  // namespace testshade
