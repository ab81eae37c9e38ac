#pragma once
// The compiled shader as object code: turned into the object-code model and
// written by its one writer, the same that rewrites what the reader read.
#include <string>
#include <vector>

#include "shadinglang/compiler/ir.h"
#include "shadinglang/query/oso.h"

namespace zosl::oslc {

// `structs` lays out the struct types the symbols refer to; `files` names the
// file indices of the instructions; `options` is recorded in the header.
OSL::oso::Shader toOsoModel(const ShaderIR& ir, const StructTable& structs, const std::vector<std::string>& files,
                            const std::string& options);

std::string writeOso(const ShaderIR& ir, const StructTable& structs, const std::vector<std::string>& files,
                     const std::string& options);

}  // namespace zosl::oslc
