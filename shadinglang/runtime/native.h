#pragma once
// The native back end: machine code for a specialised group, generated from
// the same pre-decoded instructions the interpreter runs and swapped in
// beside it. Only native_jit.cpp sees the code generator; everything else
// deals in the entry points below.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OSL {
struct ShaderGlobals;
class ShaderGroup;
class ShadingSystemImpl;
using ShaderGroupRef = std::shared_ptr<ShaderGroup>;
}  // namespace OSL

namespace OSL::pvt {

struct Exec;

// Runs one instruction range that the interpreter would start with
// run_range (a parameter's init code or a layer's main code).
using NativeFn = void (*)(Exec* e, char* heap);
// Runs one shading point of the whole group: globals in, the layers that run
// unconditionally, globals out (layer_state: the context's run flags).
using NativeGroupFn = void (*)(Exec* e, char* heap, ShaderGlobals* sg, uint8_t* layer_state);

// Which engine runs groups: the interpreter only; native code compiled
// before a group first runs; or the interpreter at once and native code
// swapped in when a background compilation finishes.
enum class ExecMode { Interp, Jit, Tiered };
const char* exec_mode_name(ExecMode m);
bool parse_exec_mode(const std::string& s, ExecMode& m);

struct NativeStats {
    int instrs_inline = 0;   // instructions turned into machine code in place
    int instrs_called = 0;   // instructions that call their interpreter handler
    double compile_seconds = 0;
};

// Compiled code of one group; releases its machine code when destroyed.
class NativeCode {
public:
    virtual ~NativeCode() = default;
    // The function running the range that starts at instruction `begin`.
    NativeFn entry(int begin) const
    {
        return begin >= 0 && size_t(begin) < fns.size() ? fns[size_t(begin)] : nullptr;
    }
    std::vector<NativeFn> fns;
    NativeGroupFn group_fn = nullptr;
    // Per layer, the heap byte ranges restored from the template before it
    // runs: the interpreter's list less the symbols the machine code keeps
    // in registers and initialises itself.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> resets;
    // The global slots (indices into the group's list) its layers declare,
    // and those handlers read without an operand naming them: the only ones
    // read from or written back to the shader globals.
    std::vector<int> globals;
    NativeStats stats;
};

// Owns the compiler and the background compilation thread of one shading
// system.
class NativeBackend {
public:
    virtual ~NativeBackend() = default;
    // Compiles now, on this thread; false (with the reason logged once) if
    // the group stays on the interpreter.
    virtual bool compile(ShaderGroup& group) = 0;
    // Queues the group for compilation on the background thread.
    virtual void enqueue(const ShaderGroupRef& group) = 0;
    // Blocks until every queued group has been compiled or given up.
    virtual void wait_idle() = 0;
    virtual std::string stats() const = 0;
};

std::unique_ptr<NativeBackend> make_native_backend(ShadingSystemImpl& ss);

}  // namespace OSL::pvt
