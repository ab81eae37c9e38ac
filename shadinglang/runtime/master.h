#pragma once
// A loaded shader ("master"): its symbols and instructions as the object code
// declares them, before any group is built from it. Instances in a group
// share their master.

#include <memory>
#include <string>
#include <vector>

#include "shadinglang/query/oso.h"
#include "shadinglang/runtime/oslconfig.h"

namespace OSL::pvt {

enum class SymType { Param, OutputParam, Local, Temp, Global, Const };

struct Symbol {
    ustring name;
    oso::Type type;  // as the object code declares it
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
