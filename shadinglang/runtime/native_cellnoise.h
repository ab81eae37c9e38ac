#pragma once
// Cell noise generated in place: the lattice cell of the coordinates hashed
// as the standard library hashes it, without a call.

#include <llvm/ADT/ArrayRef.h>

namespace llvm {
class IRBuilderBase;
class Value;
}  // namespace llvm

namespace OSL::pvt {

// The cell noise of 1 to 4 float coordinates, salted by `channel` (0..2 for
// a triple's components, -1 for a float result).
llvm::Value* emit_cell_noise(llvm::IRBuilderBase& b, llvm::ArrayRef<llvm::Value*> x, int channel);

}  // namespace OSL::pvt
