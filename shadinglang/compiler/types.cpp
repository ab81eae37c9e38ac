/*
 * Converts between compiler types and the one-letter codes of built-in signatures through a single
 * table, so that both directions always agree; a closure is handled outside the table because its
 * simple type is a plain colour, and struct types are built from the program's struct table.
 */
#include "shadinglang/compiler/types.h"

namespace zosl::oslc {

namespace {

struct CodedType {
    char code;
    OIIO::TypeDesc type;
};

const CodedType kCodedTypes[] = {
    {'i', OIIO::TypeInt},    {'f', OIIO::TypeFloat},  {'s', OIIO::TypeString},
    {'c', OIIO::TypeColor},  {'p', OIIO::TypePoint},  {'v', OIIO::TypeVector},
    {'n', OIIO::TypeNormal}, {'m', OIIO::TypeMatrix}, {'x', OIIO::TypeDesc(OIIO::TypeDesc::NONE)},
};

}  // namespace

TypeSpec TypeSpec::structure(int id, const StructTable& structs) {
    TypeSpec t;
    t.structid = id;
    t.structname = structs[id].name;
    return t;
}

// The closure test must come before the table search: a closure's simple type is TypeColor, so the
// search would otherwise answer 'c'.
char typeCode(const TypeSpec& t) {
    if (t.isArray() || t.isStructBased()) return 0;
    if (t.closure) return 'C';
    for (const CodedType& c : kCodedTypes)
        if (t.simple == c.type) return c.code;
    return 0;
}

// A letter missing from the table and not 'C' gives a default TypeSpec.
TypeSpec codeType(char code) {
    if (code == 'C') return TypeSpec::closureColor();
    for (const CodedType& c : kCodedTypes)
        if (code == c.code) return TypeSpec::of(c.type);
    return TypeSpec();
}

}  // namespace zosl::oslc
