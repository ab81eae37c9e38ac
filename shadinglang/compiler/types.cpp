#include "shadinglang/compiler/types.h"

namespace zosl::oslc {

thread_local std::vector<StructDef>* g_structs = nullptr;

std::string baseName(Base b) {
    switch (b) {
    case Base::Int: return "int";
    case Base::Float: return "float";
    case Base::String: return "string";
    case Base::Color: return "color";
    case Base::Point: return "point";
    case Base::Vector: return "vector";
    case Base::Normal: return "normal";
    case Base::Matrix: return "matrix";
    case Base::Void: return "void";
    case Base::Struct: return "struct";
    default: return "unknown";
    }
}

static std::string scalarString(const TypeSpec& t) {
    if (t.closure) return "closure color";
    if (t.base == Base::Struct) {
        std::string n = (g_structs && t.structid >= 0 && t.structid < int(g_structs->size())) ? (*g_structs)[t.structid].name : "?";
        return "struct " + n;
    }
    return baseName(t.base);
}

std::string typeString(const TypeSpec& t) {
    std::string s = scalarString(t);
    if (t.arraylen > 0) s += "[" + std::to_string(t.arraylen) + "]";
    else if (t.arraylen < 0) s += "[]";
    return s;
}

std::string osoTypeString(const TypeSpec& t) { return typeString(t); }

}  // namespace zosl::oslc
