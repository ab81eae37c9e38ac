/*
 * An empty specialisation step: calling specialize() changes nothing in the group.
 */
#include "shadinglang/runtime/specialize.h"

namespace OSL::pvt {

void specialize(ShadingSystemImpl&, const ShaderGroup&, ExecGroup&) {}

}  // namespace OSL::pvt
