#pragma once
// Closure trees as shaders build them: components with a weight and a
// parameter block laid out per the registered parameter table, combined by
// multiply and add nodes. The nodes live in the shading context's arena and
// are valid until the next execution on that context.

#include <cstddef>

#include "shadinglang/runtime/oslconfig.h"

namespace OSL {

class RendererServices;

struct ClosureColor {
    enum ClosureID { COMPONENT_BASE_ID = 0, MUL = -1, ADD = -2 };
    int id;
};

// A keyword argument given at the call site ("label", "roughness", ...).
struct ClosureKeyword {
    ustring key;
    TypeDesc type;
    const void* value;  // points into the context arena
};

struct ClosureComponent : public ClosureColor {
    Color3 w;                       // weight of this component
    int nattrs = 0;                 // keyword arguments that follow the data
    const ClosureKeyword* attrs = nullptr;
    alignas(16) char mem[4];        // parameter block, size per registration

    // The parameter block extends past the end of the struct (the arena
    // allocates it with the size the closure registered).
    void* data() { return reinterpret_cast<char*>(this) + data_offset(); }
    const void* data() const { return reinterpret_cast<const char*>(this) + data_offset(); }
    template<typename T> const T* as() const { return static_cast<const T*>(data()); }
    // A constant: a component is laid out as one class with no virtual
    // bases, whose offsets the compiler knows, although its base class
    // keeps it from being standard-layout.
    static constexpr size_t data_offset()
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        return offsetof(ClosureComponent, mem);
#pragma GCC diagnostic pop
    }
};

struct ClosureMul : public ClosureColor {
    Color3 weight;
    const ClosureColor* closure;
};

struct ClosureAdd : public ClosureColor {
    const ClosureColor* closureA;
    const ClosureColor* closureB;
};

// One entry of a closure's parameter table. Positional parameters have a
// null key and a storage offset; keyword parameters have a key, and a
// field_size of 0 when they are registered by name only.
struct ClosureParam {
    TypeDesc type;
    int offset;
    const char* key;
    int field_size;
};

// prepare sees the parameter block zeroed except the fields of the
// positional parameters, which the call's arguments fill after it.
using PrepareClosureFunc = void (*)(RendererServices*, int id, void* data);
using SetupClosureFunc = void (*)(RendererServices*, int id, void* data);
using CompareClosureFunc = bool (*)(int id, const void* dataA, const void* dataB);

#define OSL_FIELD_SIZE(st, fld) int(sizeof(((st*)nullptr)->fld))
#define CLOSURE_INT_PARAM(st, fld) { OSL::TypeInt, int(offsetof(st, fld)), nullptr, OSL_FIELD_SIZE(st, fld) }
#define CLOSURE_FLOAT_PARAM(st, fld) { OSL::TypeFloat, int(offsetof(st, fld)), nullptr, OSL_FIELD_SIZE(st, fld) }
#define CLOSURE_COLOR_PARAM(st, fld) { OSL::TypeColor, int(offsetof(st, fld)), nullptr, OSL_FIELD_SIZE(st, fld) }
#define CLOSURE_VECTOR_PARAM(st, fld) { OSL::TypeVector, int(offsetof(st, fld)), nullptr, OSL_FIELD_SIZE(st, fld) }
#define CLOSURE_STRING_PARAM(st, fld) { OSL::TypeString, int(offsetof(st, fld)), nullptr, OSL_FIELD_SIZE(st, fld) }
#define CLOSURE_FLOAT_ARRAY_PARAM(st, fld, n) { OSL::TypeDesc(OSL::TypeDesc::FLOAT, n), int(offsetof(st, fld)), nullptr, OSL_FIELD_SIZE(st, fld) }
#define CLOSURE_INT_KEYPARAM(key) { OSL::TypeInt, 0, key, 0 }
#define CLOSURE_FLOAT_KEYPARAM(key) { OSL::TypeFloat, 0, key, 0 }
#define CLOSURE_COLOR_KEYPARAM(key) { OSL::TypeColor, 0, key, 0 }
#define CLOSURE_VECTOR_KEYPARAM(key) { OSL::TypeVector, 0, key, 0 }
#define CLOSURE_STRING_KEYPARAM(key) { OSL::TypeString, 0, key, 0 }
// Keyword parameters with storage in the parameter block.
#define CLOSURE_INT_KEYPARAM_AT(st, fld, key) { OSL::TypeInt, int(offsetof(st, fld)), key, OSL_FIELD_SIZE(st, fld) }
#define CLOSURE_FLOAT_KEYPARAM_AT(st, fld, key) { OSL::TypeFloat, int(offsetof(st, fld)), key, OSL_FIELD_SIZE(st, fld) }
#define CLOSURE_COLOR_KEYPARAM_AT(st, fld, key) { OSL::TypeColor, int(offsetof(st, fld)), key, OSL_FIELD_SIZE(st, fld) }
#define CLOSURE_VECTOR_KEYPARAM_AT(st, fld, key) { OSL::TypeVector, int(offsetof(st, fld)), key, OSL_FIELD_SIZE(st, fld) }
#define CLOSURE_STRING_KEYPARAM_AT(st, fld, key) { OSL::TypeString, int(offsetof(st, fld)), key, OSL_FIELD_SIZE(st, fld) }
// Closes a table; the offset records the size of the parameter block.
#define CLOSURE_FINISH_PARAM(st) { OSL::TypeDesc(), int(sizeof(st)), nullptr, int(alignof(st)) }

}  // namespace OSL
