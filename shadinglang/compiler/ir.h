#pragma once
// The compiled shader: symbols and instructions, as the object code lists them.
#include <deque>
#include <string>
#include <vector>

#include "shadinglang/compiler/types.h"

namespace zosl::oslc {

enum class SymKind { Param, OParam, Local, Temp, Global, Const };

// A compile-time value: a constant, a parameter default or a metadata value.
struct ConstValue {
    TypeSpec type;
    std::vector<int> i;
    std::vector<float> f;
    std::vector<std::string> s;
    bool operator==(const ConstValue& o) const { return type == o.type && i == o.i && f == o.f && s == o.s; }
};

struct MetaItem {
    std::string name;
    ConstValue value;
};

struct Symbol {
    std::string name;
    SymKind kind = SymKind::Temp;
    TypeSpec type;
    ConstValue value;        // constants and parameter defaults
    bool hasValue = false;
    bool initexpr = false;   // parameter default computed by init code
    int initBegin = 0, initEnd = 0;
    std::vector<MetaItem> meta;
    std::vector<int> fields;  // struct symbols: one symbol per field
    int parent = -1, fieldIndex = -1;  // field symbols: the struct they belong to
    bool derivs = false;
    bool dead = false;        // removed by the optimiser
    bool readonly = false;    // a function's non-output parameter
    int firstRead = -1, lastRead = -1, firstWrite = -1, lastWrite = -1;
    // Where declared, for the listing's comments and "unused" checks.
    int file = 0, line = 0;
};

struct Instr {
    std::string op;
    std::vector<int> args;
    std::vector<bool> written;  // per argument
    std::vector<int> jumps;
    int file = 0, line = 0;
};

struct ShaderIR {
    std::string kind;  // shader, surface, ...
    std::string name;
    std::vector<MetaItem> meta;
    // A deque: a reference to a symbol stays valid while more are added.
    std::deque<Symbol> syms;
    std::vector<Instr> code;
    int mainBegin = 0;  // index of the first instruction of the main body
    std::vector<int> params;  // symbol indices of parameters, in declaration order (init sections follow it)
};

}  // namespace zosl::oslc
