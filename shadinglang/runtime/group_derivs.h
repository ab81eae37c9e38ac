#pragma once
// Derivatives only where something can read them: after specialisation,
// finds the symbols whose screen-space derivatives the group's code may read
// (directly, through copies and arithmetic, across connections) and lays the
// heap out again with derivative storage for those alone. Instructions
// writing a symbol without it compute its value only.

#include <vector>

#include "shadinglang/runtime/shadingsys_impl.h"

namespace OSL::pvt {

// Per layer and symbol: 1 if its derivatives may be read.
std::vector<std::vector<char>> find_derivative_reads(const ExecGroup& g);

// Drops the derivative storage of every symbol nothing reads derivatives
// of, unless "force_derivs" is set.
void drop_unread_derivatives(const ShadingSystemImpl& ss, ExecGroup& g);

}  // namespace OSL::pvt
