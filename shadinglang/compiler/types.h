#pragma once
// Types of the shading language as the compiler sees them: the object-code
// model's type, so a declaration's type reaches the object code unchanged,
// plus the struct's place in the program's struct table.
#include <string>
#include <vector>

#include "shadinglang/query/oso.h"

namespace zosl::oslc {

struct StructDef;
// The struct types a program declares; a TypeSpec refers to one by index.
using StructTable = std::vector<StructDef>;

struct TypeSpec : OSL::oso::Type {
    // The struct's index in the program's struct table, -1 for other types.
    // Types compare by it rather than by the struct's name.
    int structid = -1;

    static TypeSpec of(const OIIO::TypeDesc& simple) {
        TypeSpec t;
        t.simple = simple;
        return t;
    }
    static TypeSpec voidType() { return of(OIIO::TypeDesc(OIIO::TypeDesc::NONE)); }
    static TypeSpec closureColor() {
        TypeSpec t = of(OIIO::TypeColor);
        t.closure = true;
        return t;
    }
    // Struct `id` of `structs`, which must hold it.
    static TypeSpec structure(int id, const StructTable& structs);

    TypeSpec element() const {
        TypeSpec t = *this;
        t.simple.arraylen = 0;
        return t;
    }
    // Values one non-array value of this type holds: 3 for a triple, 16 for a
    // matrix, 1 otherwise.
    int components() const { return isTriple() ? 3 : isMatrix() ? 16 : 1; }

    bool operator==(const TypeSpec& o) const {
        return simple == o.simple && closure == o.closure && structid == o.structid;
    }
    bool operator!=(const TypeSpec& o) const { return !(*this == o); }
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

// The letter the built-in signatures use for a non-array type ('i', 'f', 's',
// 'c', 'p', 'v', 'n', 'm', 'x' for void, 'C' for a closure), or 0 for arrays,
// structs and unknown types; and back, TypeSpec() for a letter it lacks.
char typeCode(const TypeSpec& t);
TypeSpec codeType(char code);

}  // namespace zosl::oslc
