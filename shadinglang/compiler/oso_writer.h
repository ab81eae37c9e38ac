#pragma once
// Writes the compiled shader as object-code text.
#include <string>
#include <vector>

#include "shadinglang/compiler/ir.h"

namespace zosl::oslc {

// `files` names the file indices of the instructions; `options` is recorded in the header.
std::string writeOso(const ShaderIR& ir, const std::vector<std::string>& files, const std::string& options);

}  // namespace zosl::oslc
