#pragma once
// The executable form of a specialised group: every layer's symbols laid out
// in one heap image, and its instructions pre-decoded into typed handlers
// with resolved operand offsets. Loading and specialisation produce it; an
// engine (the interpreter today) runs it. Nothing here refers to op names.

#include <cstdint>
#include <utility>
#include <vector>

#include "shadinglang/runtime/closure_call.h"
#include "shadinglang/runtime/master.h"

namespace OSL::pvt {

struct Exec;
struct Instr;
using OpFn = void (*)(Exec&, const Instr&);

// How an operand's storage is to be read.
enum class Kind : uint8_t { Int, Float, Triple, Matrix, String, Closure, Struct };

// An operand's declared type as handlers and messages need it. Every
// instruction argument carries one, so it keeps the struct name as an
// interned string rather than the object code's own std::string: a group
// holds thousands of operands.
struct OperandType {
    TypeDesc simple;
    bool closure = false;
    ustring structname;

    OperandType() = default;
    OperandType(const oso::Type& t) : simple(t.simple), closure(t.closure), structname(t.structname) {}
    bool isStructBased() const { return !structname.empty(); }
    std::string str() const { return oso::Type{simple, closure, structname.string()}.str(); }
};

struct Operand {
    uint32_t off = 0;      // byte offset of the value in the heap
    uint32_t dstride = 0;  // floats from a value to its x derivative; 0 without derivatives
    Kind kind = Kind::Float;
    uint8_t ncomp = 1;     // components per element
    bool isconst = false;
    int arraylen = 0;      // 0 for a scalar, else the number of elements
    int sym = -1;          // symbol index within its layer
    OperandType type;
    bool has_derivs() const { return dstride != 0; }
    int elements() const { return arraylen > 0 ? arraylen : 1; }
    // Bytes of the value alone (all elements).
    uint32_t value_bytes() const
    {
        uint32_t unit = kind == Kind::String || kind == Kind::Closure ? 8 : (kind == Kind::Struct ? 0 : 4);
        return unit * ncomp * uint32_t(elements());
    }
    // Bytes the value takes in the heap, derivatives included.
    uint32_t bytes() const { return dstride ? 3 * value_bytes() : value_bytes(); }
};

// Control-flow shape of an instruction; everything else is Plain.
enum class Ctl : uint8_t {
    Plain, Nop, If, For, While, DoWhile, FunctionCall, Return, Exit, Break, Continue, End,
    UseParam, Block
};

struct Instr {
    OpFn fn = nullptr;
    Ctl ctl = Ctl::Plain;
    uint16_t nargs = 0;
    int firstarg = 0;   // index into ExecGroup::operands
    int jump[4] = {-1, -1, -1, -1};
    int aux = 0;        // op-specific decoded datum
    int usebegin = 0;   // connections to satisfy before running (in ExecGroup::intlists)
    uint16_t nuse = 0;
    int layer = 0;
    int srcop = 0;      // index of the op in its master, for messages
};

// A value copied from an upstream output into a downstream input when the
// downstream layer first reads it.
struct ConnCopy {
    int srclayer = 0, dstlayer = 0;
    Operand src;        // upstream output (possibly a component)
    Operand dst;        // downstream input (possibly a component)
    int srccomp = -1, dstcomp = -1;
};

struct ParamInit {
    int sym = 0;
    int initbegin = 0, initend = 0;  // instruction range in ExecGroup::code
};

struct LayerProgram {
    ShaderMasterRef master;
    ustring name;
    int index = 0;              // position in the group as declared
    bool unconditional = false; // runs even if nothing downstream reads it
    bool used = true;
    uint32_t heapbegin = 0, heapend = 0;  // the layer's own symbols
    // Byte ranges [first, second) of that region restored from the template
    // before every run: everything but the constants, which nothing writes.
    std::vector<std::pair<uint32_t, uint32_t>> resets;
    std::vector<Operand> syms;  // one per master symbol
    std::vector<ParamInit> inits;
    std::vector<int> userdata;  // interpolated parameters the renderer may supply
    int mainbegin = 0, mainend = 0;
    std::vector<int> incoming;  // ConnCopy indices feeding this layer
    // Named as an entry by the caller, so it may be asked to run again and
    // must see for itself that it already has.
    bool named_entry = false;
    // Diagnostics number ops as the specialised layer holds them: when
    // outputs are read downstream or by the renderer, or computed by
    // their own init code, its main code starts with one op that marks
    // them used, so main-code ops count one more than in object code.
    int opnum_shift = 0;
};

struct ExecGroup {
    std::vector<LayerProgram> layers;
    std::vector<Instr> code;
    std::vector<Operand> operands;
    std::vector<ConnCopy> conns;
    std::vector<char> heap_template;
    std::vector<int> entry_layers;  // layers run in order, others only on demand
    // Without named entries, the last layer is the group's entry: it runs
    // the other unconditional layers before its own code.
    int group_entry = -1;
    // Offsets of the shader globals in the heap (shared by all layers), and
    // where the renderer's ShaderGlobals hold each one's value and
    // derivatives (byte offsets; -1 where it gives none, read as zero).
    struct GlobalSlot {
        ustring name;
        Operand op;
        int value = -1, dx = -1, dy = -1;
        bool stored = false;  // copied back to the ShaderGlobals after a run
    };
    std::vector<GlobalSlot> globals;
    std::vector<int> intlists;  // side lists some instructions index (aux, nargs)
    std::vector<ClosureCall> closure_calls;  // closure instructions index them (aux)
    uint32_t heapsize = 0;
};

}  // namespace OSL::pvt
