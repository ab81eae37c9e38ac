// In-memory model of a compiled shader (.oso object code), with its reader and
// writer. The model keeps everything the text holds that a tool needs: the
// symbol table with types, defaults, metadata and hints, the code sections and
// every instruction with its arguments, jump targets and source position.
//
// Indices are plain ints: an instruction's arguments index Shader::symbols,
// jump targets and read/write ranges index Shader::ops, which is one list
// across all code sections (parameter initialisers first, then ___main___).
#pragma once

#include <OpenImageIO/typedesc.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

namespace OSL::oso {

// A symbol's or metadata item's type. `simple` carries base type, aggregate,
// vector semantics and array length (-1 for an unsized array). A closure keeps
// TypeColor in `simple` (with the array length) and sets `closure`; a struct
// keeps TypeUnknown (with the array length) and names itself in `structname`.
struct Type {
    OIIO::TypeDesc simple;
    bool closure = false;
    std::string structname;

    bool isArray() const { return simple.arraylen != 0; }
    bool isUnsizedArray() const { return simple.arraylen < 0; }

    // What one value holds. The plain predicates are false for arrays; the
    // "Based" ones look through an array to its elements.
    bool isStructBased() const { return !structname.empty(); }
    bool isStruct() const { return isStructBased() && !isArray(); }
    bool isClosureBased() const { return closure; }
    bool isClosure() const { return closure && !isArray(); }
    // Not yet known (an expression the compiler could not type); no struct.
    bool isUnknown() const { return simple.basetype == OIIO::TypeDesc::UNKNOWN && !isStructBased(); }
    bool isVoid() const { return simple.basetype == OIIO::TypeDesc::NONE; }
    bool isInt() const { return !closure && simple == OIIO::TypeInt; }
    bool isFloat() const { return !closure && simple == OIIO::TypeFloat; }
    bool isString() const { return simple == OIIO::TypeString; }
    bool isMatrix() const { return simple == OIIO::TypeMatrix; }
    // color, point, vector or normal.
    bool isTriple() const {
        return !closure && !isArray() && simple.basetype == OIIO::TypeDesc::FLOAT
               && simple.aggregate == OIIO::TypeDesc::VEC3;
    }
    bool isNumeric() const { return isInt() || isFloat(); }
    bool isFloatBased() const { return isFloat() || isTriple() || isMatrix(); }
    // Whether the elements are of the simple type `elem` (TypeColor, TypeInt,
    // ...), whatever the array length; a closure's elements are TypeColor.
    bool elementIs(const OIIO::TypeDesc& elem) const {
        return !isStructBased() && simple.elementtype() == elem;
    }
    // The type of one element.
    Type element() const {
        Type t = *this;
        t.simple.arraylen = 0;
        return t;
    }
    // Element count of a sized array, 1 for a scalar, 0 for an unsized array.
    int arrayLength() const;
    // Values one element stores in a default list (3 for triples, 16 for a
    // matrix, 1 otherwise; 0 for closures and structs, which have none).
    int valuesPerElement() const;
    // The text the object code uses: "float", "color[3]", "closure color",
    // "struct color2", "float[]".
    std::string str() const;
    bool operator==(const Type&) const = default;
};

// Parses an object-code type name ("point", "closure color[2]", "struct S",
// "int[]"). Returns false for anything else.
bool parseType(std::string_view text, Type& type);

// A %meta{type,name,values...} record.
struct Metadata {
    Type type;
    std::string name;
    std::vector<int> ivalues;          // int types
    std::vector<float> fvalues;        // float, triples, matrix
    std::vector<std::string> svalues;  // string; unescaped
    bool operator==(const Metadata&) const = default;
};

enum class SymbolKind { Param, OutputParam, Local, Temp, Global, Const };

// "param", "oparam", "local", "temp", "global", "const".
const char* kindName(SymbolKind kind);

// The first and last instruction touching a symbol; {INT_MAX, -1} is "never".
struct OpRange {
    int first = INT_MAX;
    int last = -1;
    bool never() const { return first > last; }
    bool operator==(const OpRange&) const = default;
};

struct Symbol {
    SymbolKind kind = SymbolKind::Local;
    Type type;
    std::string name;

    // Default or constant values exactly as written, for params, oparams and
    // consts: ints for int types, floats for float-based types, strings
    // (unescaped) for strings. Empty for closures, structs, locals and temps.
    // A const holds its whole value (for an unsized array, whole elements); a
    // param holds at most its whole default, fewer when `initexpr` is set.
    std::vector<int> idefault;
    std::vector<float> fdefault;
    std::vector<std::string> sdefault;

    std::vector<Metadata> metadata;
    OpRange read, write;
    bool initexpr = false;  // defaults are computed by the symbol's own code section
    bool derivs = false;    // derivatives are needed

    // A struct symbol's layout; its fields are separate symbols "name.field".
    std::string structname;                 // %struct
    std::vector<std::string> structfields;  // %structfields
    std::string structfieldtypes;           // %structfieldtypes, one code per field
    int structnfields = -1;                 // %structnfields, -1 when absent
    // A field symbol's owner and position in it.
    std::string mystruct;                   // %mystruct
    int mystructfield = -1;                 // %mystructfield, -1 when absent

    // Source position, when the file gives one.
    std::string sourcefile;                 // %filename
    int sourceline = 0;                     // %line

    // Hints this reader does not know, kept verbatim ("%foo{...}").
    std::vector<std::string> otherhints;

    bool isParam() const { return kind == SymbolKind::Param || kind == SymbolKind::OutputParam; }
    bool hasDefaults() const { return !idefault.empty() || !fdefault.empty() || !sdefault.empty(); }
};

struct Instruction {
    std::string opname;
    std::vector<int> args;    // symbol indices
    std::vector<int> jumps;   // instruction indices (0..ops.size())
    std::string sourcefile;   // %filename, carried over from earlier instructions
    int sourceline = 0;       // %line, carried over likewise
    std::string argrw;        // %argrw: one of 'r', 'w', 'W' (read and write) or '-' per arg
    std::vector<int> argderivs;  // %argderivs: positions of args that need derivatives
    std::vector<std::string> otherhints;

    bool argRead(size_t i) const { return i < argrw.size() && (argrw[i] == 'r' || argrw[i] == 'W'); }
    bool argWritten(size_t i) const { return i < argrw.size() && (argrw[i] == 'w' || argrw[i] == 'W'); }
};

// A "code NAME" section: instructions [begin, end) of Shader::ops.
struct CodeSection {
    std::string name;
    int begin = 0;
    int end = 0;
};

struct Shader {
    int versionMajor = 1;
    int versionMinor = 0;
    // Comment lines between the version line and the shader line, without
    // the leading "# " ("Compiled by oslc 1.13.12.0", "options: -q").
    std::vector<std::string> headerComments;

    std::string shadertype;  // "shader", "surface", "displacement", "light", "volume"
    std::string shadername;
    std::vector<Metadata> metadata;

    std::vector<Symbol> symbols;
    std::vector<CodeSection> sections;
    std::vector<Instruction> ops;

    // Index of the first symbol named `name`, or -1.
    int findSymbol(std::string_view name) const;
    // The section named `name` (a parameter's initialiser or "___main___"), or null.
    const CodeSection* findSection(std::string_view name) const;
};

// Reads object code from text. On failure returns false and sets `error` to
// "line N: what went wrong"; `shader` is then unspecified.
bool read(std::string_view text, Shader& shader, std::string& error);

// Reads an object-code file; errors name the file ("FILE:N: ...").
bool readFile(const std::string& path, Shader& shader, std::string& error);

struct WriteOptions {
    // Written after the version line as "# ..." comments when the shader's own
    // headerComments are empty.
    std::vector<std::string> headerComments;
    // Gives the text of a source line for the "# file:line" comments written
    // before the first instruction of each source line; null writes only the
    // position comment.
    std::string (*sourceLine)(void* context, const std::string& file, int line) = nullptr;
    void* sourceContext = nullptr;
    // False leaves out the "# file:line" comments altogether.
    bool positionComments = true;
};

// Writes object code in the reference layout.
std::string write(const Shader& shader, const WriteOptions& options = {});

// Escapes a string for the object code or a listing (\n, \t, \", \\ ...).
std::string escapeString(std::string_view text);

}  // namespace OSL::oso
