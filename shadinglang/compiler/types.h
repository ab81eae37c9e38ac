#pragma once
// Types of the shading language as the compiler sees them.
#include <string>
#include <vector>

namespace OSL::oso {
struct Type;
}

namespace zosl::oslc {

enum class Base { Unknown, Int, Float, String, Color, Point, Vector, Normal, Matrix, Void, Struct };

struct TypeSpec {
    Base base = Base::Unknown;
    int arraylen = 0;  // 0: not an array, -1: unsized array, n: fixed length
    int structid = -1;
    bool closure = false;

    static TypeSpec of(Base b) { TypeSpec t; t.base = b; return t; }
    static TypeSpec closureColor() { TypeSpec t; t.base = Base::Color; t.closure = true; return t; }

    bool isArray() const { return arraylen != 0; }
    TypeSpec elem() const { TypeSpec t = *this; t.arraylen = 0; return t; }
    bool isUnknown() const { return base == Base::Unknown; }
    bool isTriple() const {
        return !closure && !isArray() && (base == Base::Color || base == Base::Point || base == Base::Vector || base == Base::Normal);
    }
    bool isInt() const { return base == Base::Int && !isArray() && !closure; }
    bool isFloat() const { return base == Base::Float && !isArray() && !closure; }
    bool isNumeric() const { return isInt() || isFloat(); }
    bool isFloatBased() const { return isFloat() || isTriple() || isMatrix(); }
    bool isString() const { return base == Base::String && !isArray(); }
    bool isMatrix() const { return base == Base::Matrix && !isArray(); }
    bool isVoid() const { return base == Base::Void; }
    bool isStruct() const { return base == Base::Struct && !isArray(); }
    bool isStructBased() const { return base == Base::Struct; }
    bool isClosure() const { return closure && !isArray(); }
    bool isClosureBased() const { return closure; }
    bool operator==(const TypeSpec& o) const {
        return base == o.base && arraylen == o.arraylen && structid == o.structid && closure == o.closure;
    }
    bool operator!=(const TypeSpec& o) const { return !(*this == o); }
    int components() const { return isTriple() ? 3 : isMatrix() ? 16 : 1; }
};

struct StructField {
    std::string name;
    TypeSpec type;
};

struct StructDef {
    std::string name;
    std::vector<StructField> fields;
    int fieldIndex(const std::string& n) const {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == n) return int(i);
        return -1;
    }
};

// The struct types a program declares; a TypeSpec refers to one by index.
using StructTable = std::vector<StructDef>;

std::string baseName(Base b);
// The declared name of a struct type, "?" for an index the table lacks.
const std::string& structName(const TypeSpec& t, const StructTable& structs);
// The type as the object-code model holds it; its printer spells the names
// ("float", "color[3]", "closure color", "struct foo", "float[]") that both
// diagnostics and the object code use.
OSL::oso::Type modelType(const TypeSpec& t, const StructTable& structs);
std::string typeString(const TypeSpec& t, const StructTable& structs);

}  // namespace zosl::oslc
