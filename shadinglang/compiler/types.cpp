#include "shadinglang/compiler/types.h"

namespace zosl::oslc {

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

const std::string& structName(const TypeSpec& t, const StructTable& structs) {
    static const std::string unknown = "?";
    return t.structid >= 0 && t.structid < int(structs.size()) ? structs[t.structid].name : unknown;
}

static std::string scalarString(const TypeSpec& t, const StructTable& structs) {
    if (t.closure) return "closure color";
    if (t.base == Base::Struct) return "struct " + structName(t, structs);
    return baseName(t.base);
}

std::string typeString(const TypeSpec& t, const StructTable& structs) {
    std::string s = scalarString(t, structs);
    if (t.arraylen > 0) s += "[" + std::to_string(t.arraylen) + "]";
    else if (t.arraylen < 0) s += "[]";
    return s;
}

}  // namespace zosl::oslc
