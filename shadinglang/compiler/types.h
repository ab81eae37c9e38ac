#pragma once
// Types of the shading language as the compiler sees them.
#include <string>
#include <vector>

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

// Names of the struct types declared so far; a TypeSpec refers to them by index.
extern thread_local std::vector<StructDef>* g_structs;

std::string baseName(Base b);
// "float", "color[3]", "closure color", "struct foo": the form diagnostics use.
std::string typeString(const TypeSpec& t);
// The form the object code uses: "float", "closure color", "struct foo", "float[3]", "float[]".
std::string osoTypeString(const TypeSpec& t);

}  // namespace zosl::oslc
