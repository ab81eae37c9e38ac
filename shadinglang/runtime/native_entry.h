#pragma once
// The generated entry of a group's native code: one function per group that
// loads the shader globals its layers declare, runs the layers that run
// unconditionally (each from its restored heap, parameter initialisation,
// user data and main code, in the order the interpreter takes) and writes
// back the globals a shader may change.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace llvm {
class Function;
class Module;
}  // namespace llvm

namespace OSL::pvt {

struct ExecGroup;

struct GroupEntryPlan {
    // Per layer, the heap byte ranges restored from the template.
    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>>* resets = nullptr;
    const std::vector<int>* globals = nullptr;  // global slots loaded and stored
    // The compiled function of each code range, by its first instruction.
    const std::unordered_map<int, llvm::Function*>* ranges = nullptr;
};

// Emits `name` (a NativeGroupFn) into the module.
llvm::Function* emit_group_entry(llvm::Module& m, const ExecGroup& g, const std::string& name,
                                 const GroupEntryPlan& plan);

}  // namespace OSL::pvt
