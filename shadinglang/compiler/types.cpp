#include "shadinglang/compiler/types.h"

#include "shadinglang/query/oso.h"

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

static OIIO::TypeDesc simpleDesc(Base b) {
    switch (b) {
    case Base::Int: return OIIO::TypeInt;
    case Base::Float: return OIIO::TypeFloat;
    case Base::String: return OIIO::TypeString;
    case Base::Color: return OIIO::TypeColor;
    case Base::Point: return OIIO::TypePoint;
    case Base::Vector: return OIIO::TypeVector;
    case Base::Normal: return OIIO::TypeNormal;
    case Base::Matrix: return OIIO::TypeMatrix;
    case Base::Void: return OIIO::TypeDesc(OIIO::TypeDesc::NONE);
    default: return OIIO::TypeUnknown;
    }
}

OSL::oso::Type modelType(const TypeSpec& t, const StructTable& structs) {
    OSL::oso::Type type;
    if (t.base == Base::Struct) {
        type.structname = structName(t, structs);
        type.simple = OIIO::TypeUnknown;
    } else {
        type.simple = simpleDesc(t.base);
        type.closure = t.closure;
    }
    type.simple.arraylen = t.arraylen;
    return type;
}

std::string typeString(const TypeSpec& t, const StructTable& structs) {
    return modelType(t, structs).str();
}

}  // namespace zosl::oslc
