#pragma once
// How a closure instruction fills its component, worked out once when the
// group is built: the registration it calls, where its weight comes from,
// and one copy per positional argument with its conversion. A call then
// only copies; the native back end compiles the same copies in place.

#include <cstdint>
#include <vector>

namespace OSL {
struct ClosureEntry;
}

namespace OSL::pvt {

// How an argument's value becomes a parameter field's.
enum class FieldFill : uint8_t {
    Copy,        // the bytes as they are, as many as the field holds
    IntToFloat,  // each int element converted; a short array repeats its last
    FloatSplat,  // one float into each component of a triple
};

// One field of the parameter block written from one argument; the bytes of
// the field the value does not fill are zeroed.
struct FieldCopy {
    uint32_t src = 0;    // heap offset of the argument's value
    int dst = 0;         // offset of the field in the parameter block
    FieldFill fill = FieldFill::Copy;
    int count = 0;       // bytes copied (Copy) or floats written
    int src_last = 0;    // IntToFloat: the argument's last element
    int zero_after = 0;  // bytes of the field after the value

    int written() const { return fill == FieldFill::Copy ? count : count * int(sizeof(float)); }
};

// Where a component's weight comes from: none given (one), or an operand
// read as the interpreter reads any colour (an int or float broadcast).
enum class WeightFrom : uint8_t { One, Int, Float, Triple };

struct ClosureCall {
    const ClosureEntry* entry = nullptr;  // the registration the plan was made for
    WeightFrom weight = WeightFrom::One;
    uint32_t weight_src = 0;              // heap offset of the weight
    std::vector<FieldCopy> fields;        // the positional arguments given, in order
    // The call gives every positional argument, so only the bytes outside
    // their fields need clearing.
    bool all_positionals = false;
    int first_keyword = 0;  // instruction argument where ("name", value) pairs start
    int nargs = 0;

    bool has_keywords() const { return first_keyword < nargs; }
};

}  // namespace OSL::pvt
