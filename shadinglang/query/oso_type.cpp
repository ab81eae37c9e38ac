// Object-code type names and the small helpers every part of the model shares.
#include "shadinglang/query/oso.h"

#include <charconv>

namespace OSL::oso {

namespace {

// Pairs an .oso spelling with its TypeDesc. kSimpleTypes is searched by name when parsing and by
// TypeDesc when printing.
struct NamedType {
    const char* name;
    OIIO::TypeDesc type;
};

// simpleName returns the first entry whose TypeDesc equals the element type, while parseType keeps
// the last entry whose name matches.
const NamedType kSimpleTypes[] = {
    {"float", OIIO::TypeFloat},   {"int", OIIO::TypeInt},       {"string", OIIO::TypeString},
    {"color", OIIO::TypeColor},   {"point", OIIO::TypePoint},   {"vector", OIIO::TypeVector},
    {"normal", OIIO::TypeNormal}, {"matrix", OIIO::TypeMatrix}, {"void", OIIO::TypeDesc(OIIO::TypeDesc::NONE)},
};

// Only ASCII letters, digits and underscore, not starting with a digit: "" and "3d" are rejected,
// "_s2" is accepted. parseType uses it for struct names, so a name with spaces or brackets fails
// to parse.
bool isIdentifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
        return false;
    for (char c : s)
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// elementtype() drops the array length, so color[3] and color find the same entry; Type::str adds
// the suffix itself. Types not in the table give null, printed as "unknown".
const char* simpleName(const OIIO::TypeDesc& t) {
    OIIO::TypeDesc elem = t.elementtype();
    for (const NamedType& n : kSimpleTypes)
        if (n.type == elem)
            return n.name;
    return nullptr;
}

// Splits "name[N]" / "name[]" into the name and an array length (0 = none,
// -1 = unsized). Returns false on a malformed suffix.
bool splitArray(std::string_view text, std::string_view& name, int& arraylen) {
    // Reset first so a name without brackets reports 0.
    arraylen = 0;
    size_t open = text.find('[');
    if (open == std::string_view::npos) {
        name = text;
        return true;
    }
    // A '[' without a final ']' fails, for example "a[3" or "a[3]x".
    if (text.back() != ']')
        return false;
    name = text.substr(0, open);
    // The length text lies between '[' and the final ']': for "f[12]", open is 1 and size is 5,
    // giving substr(2, 2) = "12".
    std::string_view len = text.substr(open + 1, text.size() - open - 2);
    if (len.empty()) {
        arraylen = -1;
        return true;
    }
    // The whole text must parse as a positive int, so "f[0]", "f[-2]" and "f[3x]" fail, as does a
    // number too large for int.
    auto [end, ec] = std::from_chars(len.data(), len.data() + len.size(), arraylen);
    return ec == std::errc() && end == len.data() + len.size() && arraylen > 0;
}

}  // namespace

// Unsized arrays (-1) count as 0 elements, non-arrays (0) as 1, and float[4] as 4.
int Type::arrayLength() const {
    return simple.arraylen < 0 ? 0 : (simple.arraylen == 0 ? 1 : simple.arraylen);
}

// Scalars per element: 16 for a 4x4 matrix, 3 for a triple aggregate, and 1 otherwise. Closures
// and structs give 0.
int Type::valuesPerElement() const {
    if (closure || isStructBased())
        return 0;
    if (simple.aggregate == OIIO::TypeDesc::MATRIX44)
        return 16;
    return simple.aggregate == OIIO::TypeDesc::VEC3 ? 3 : 1;
}

// Spells types as parseType reads them, for example "struct S[2]", "closure color" or "float[]".
std::string Type::str() const {
    std::string s;
    if (isStructBased()) {
        s = "struct ";
        s += structname;
    } else {
        if (closure)
            s = "closure ";
        const char* name = simpleName(simple);
        s += name ? name : "unknown";
    }
    if (simple.arraylen < 0)
        s += "[]";
    else if (simple.arraylen > 0) {
        s += '[';
        s += std::to_string(simple.arraylen);
        s += ']';
    }
    return s;
}

// Reset first so a failed parse leaves a default Type.
bool parseType(std::string_view text, Type& type) {
    type = Type();
    bool closure = false, isStruct = false;
    // Only one prefix is stripped, so "closure struct S" looks up "struct S" in the table and
    // fails.
    if (text.starts_with("closure ")) {
        closure = true;
        // 8 and 7 are the lengths of "closure " and "struct ", trailing space included.
        text.remove_prefix(8);
    } else if (text.starts_with("struct ")) {
        isStruct = true;
        text.remove_prefix(7);
    }
    std::string_view name;
    int arraylen = 0;
    if (!splitArray(text, name, arraylen))
        return false;
    if (isStruct) {
        if (!isIdentifier(name))
            return false;
        type.structname = std::string(name);
        // A struct's identity lives in structname; simple only carries TypeUnknown plus the array
        // length set below.
        type.simple = OIIO::TypeUnknown;
    } else {
        const NamedType* found = nullptr;
        for (const NamedType& n : kSimpleTypes)
            if (name == n.name)
                found = &n;
        // "closure color" is the only closure accepted; "closure float" returns false.
        if (!found || (closure && name != "color"))
            return false;
        type.simple = found->type;
        type.closure = closure;
    }
    // Overwrites the table TypeDesc's array length: "color[3]" gives TypeColor with arraylen 3,
    // and "int[]" gives -1.
    type.simple.arraylen = arraylen;
    return true;
}

// Any value outside the enum falls back to "local".
const char* kindName(SymbolKind kind) {
    switch (kind) {
    case SymbolKind::Param: return "param";
    case SymbolKind::OutputParam: return "oparam";
    case SymbolKind::Local: return "local";
    case SymbolKind::Temp: return "temp";
    case SymbolKind::Global: return "global";
    case SymbolKind::Const: return "const";
    }
    return "local";
}

// Linear search that returns the index of the first symbol with that name, or -1.
int Shader::findSymbol(std::string_view name) const {
    for (size_t i = 0; i < symbols.size(); ++i)
        if (symbols[i].name == name)
            return int(i);
    return -1;
}

const CodeSection* Shader::findSection(std::string_view name) const {
    for (const CodeSection& s : sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Control characters, double quotes and backslashes become C-style escapes; other bytes, non-ASCII
// ones included, pass through unchanged.
std::string escapeString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\f': out += "\\f"; break;
        case '\v': out += "\\v"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace OSL::oso
