#pragma once
// A loaded shader ("master"): its symbols and instructions as the object code
// declares them, before any group is built from it. Instances in a group
// share their master.

#include <memory>
#include <string>
#include <vector>

#include "shadinglang/runtime/oslconfig.h"

namespace OSL::pvt {

enum class SymType { Param, OutputParam, Local, Temp, Global, Const };

// A symbol's type: a simple type, a closure, or a struct (whose fields are
// separate symbols).
struct TypeSpec {
    TypeDesc simple;
    bool closure = false;
    bool structure = false;
    ustring structname;

    bool is_array() const { return simple.arraylen != 0; }
    int arraylength() const { return simple.arraylen; }
    bool is_unsized_array() const { return simple.arraylen < 0; }
    TypeSpec elementtype() const
    {
        TypeSpec t = *this;
        t.simple.arraylen = 0;
        return t;
    }
    bool is_int() const { return !closure && !structure && simple.basetype == TypeDesc::INT; }
    bool is_string() const { return !closure && !structure && simple.basetype == TypeDesc::STRING; }
    bool is_matrix() const
    {
        return !closure && simple.basetype == TypeDesc::FLOAT && simple.aggregate == TypeDesc::MATRIX44;
    }
    bool is_float_based() const
    {
        return !closure && !structure && simple.basetype == TypeDesc::FLOAT && !is_matrix();
    }
    bool is_triple() const { return is_float_based() && simple.aggregate == TypeDesc::VEC3; }
    // Values per element in storage units (int, float, pointer).
    int components() const
    {
        if (closure || structure)
            return 1;
        return int(simple.aggregate);
    }
    std::string str() const;
};

struct Symbol {
    ustring name;
    TypeSpec type;
    SymType symtype = SymType::Local;
    // Default (or constant) value as written in the object code, per element.
    std::vector<int> idefault;
    std::vector<float> fdefault;
    std::vector<ustring> sdefault;
    bool has_default = false;
    int initbegin = 0, initend = 0;  // ops that compute the default at run time
    bool lockgeom = true;
    bool allowconnect = true;
    // Struct bookkeeping: a struct symbol lists its field symbols.
    std::vector<int> fields;
    int fieldof = -1;
    int firstread = -1, lastread = -1, firstwrite = -1, lastwrite = -1;
    bool everread() const { return firstread >= 0 && firstread <= lastread; }
    bool everwritten() const { return firstwrite >= 0 && firstwrite <= lastwrite; }
    bool is_param() const { return symtype == SymType::Param || symtype == SymType::OutputParam; }
};

struct Opcode {
    ustring op;
    int firstarg = 0;
    int nargs = 0;
    int jump[4] = {-1, -1, -1, -1};
    unsigned argread = ~0u;   // bit per argument
    unsigned argwrite = 0u;
    ustring sourcefile;
    int sourceline = 0;
    bool argwrites(int i) const { return i < 32 && (argwrite >> i) & 1u; }
    bool argreads(int i) const { return i >= 32 || (argread >> i) & 1u; }
};

struct ShaderMaster {
    ustring name;
    ustring shadertype;  // "surface", "shader", ...
    std::vector<Symbol> symbols;
    std::vector<Opcode> ops;
    std::vector<int> args;
    int maincodebegin = 0, maincodeend = 0;

    int find_symbol(ustring n) const
    {
        for (size_t i = 0; i < symbols.size(); ++i)
            if (symbols[i].name == n)
                return int(i);
        return -1;
    }
};

using ShaderMasterRef = std::shared_ptr<const ShaderMaster>;

// Builds a master from object code text; errors go to `err` and give null.
ShaderMasterRef load_master(string_view name, string_view oso_text, std::string& err);

}  // namespace OSL::pvt
