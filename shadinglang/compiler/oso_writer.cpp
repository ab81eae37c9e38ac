/*
 * Turns the compiler's shader IR into the object-code model and passes it to that model's writer.
 * toOsoModel lists the symbols first and records each IR symbol's position in the model, because
 * instruction arguments are translated through that map. It then builds code sections from the
 * parameter init ranges and the main entry. Finally it models each instruction with its source
 * file and line, read/write letters and derivative flags. Symbols the optimizer marked dead are
 * left out of the listing.
 */
#include "shadinglang/compiler/oso_writer.h"

#include <algorithm>
#include <utility>

#include "shadinglang/compiler/symbol_usage.h"

namespace zosl::oslc {

namespace oso = OSL::oso;

namespace {

// The values come from the vector that matches the element type: strings, ints, or floats for
// everything else.
oso::Metadata modelMetadata(const MetaItem& m) {
    oso::Metadata out;
    out.type = m.value.type;
    out.name = m.name;
    if (m.value.type.elementIs(OIIO::TypeString)) out.svalues = m.value.s;
    else if (m.value.type.elementIs(OIIO::TypeInt)) out.ivalues = m.value.i;
    else out.fvalues = m.value.f;
    return out;
}

// A parameter whose default only its init code computes lists zeros of its type.
void zeroDefaults(const TypeSpec& t, oso::Symbol& out) {
    // The count is elements times components, so a color[3] gets 9 zero floats. An unsized array
    // (arraylen -1) gets a single element's worth.
    int n = (t.simple.arraylen > 0 ? t.simple.arraylen : 1) * t.element().components();
    if (t.elementIs(OIIO::TypeString)) out.sdefault.assign(n, "");
    else if (t.elementIs(OIIO::TypeInt)) out.idefault.assign(n, 0);
    else out.fdefault.assign(n, 0.0f);
}

// A negative first index means nothing was recorded, so the range stays default-constructed.
oso::OpRange modelRange(int first, int last) {
    oso::OpRange r;
    if (first >= 0) r = {first, last};
    return r;
}

// A field's letter in %structfieldtypes: its element's signature letter, 'S'
// for a struct, 'x' for anything without one.
char fieldCode(const TypeSpec& t) {
    if (t.isStructBased()) return 'S';
    // typeCode returns 0 for an element type that has no signature letter.
    char code = typeCode(t.element());
    return code ? code : 'x';
}

void structLayout(const StructDef& sd, oso::Symbol& out) {
    out.structname = sd.name;
    for (const StructField& f : sd.fields) {
        out.structfields.push_back(f.name);
        out.structfieldtypes += fieldCode(f.type);
        // An array field appends its length after its letter, for example "[4]"; an unsized array
        // field appends "[]".
        if (f.type.simple.arraylen > 0) out.structfieldtypes += '[' + std::to_string(f.type.simple.arraylen) + ']';
        else if (f.type.simple.arraylen < 0) out.structfieldtypes += "[]";
    }
    out.structnfields = int(sd.fields.size());
}

oso::SymbolKind modelKind(SymKind k) {
    switch (k) {
    case SymKind::Param: return oso::SymbolKind::Param;
    case SymKind::OParam: return oso::SymbolKind::OutputParam;
    case SymKind::Local: return oso::SymbolKind::Local;
    case SymKind::Temp: return oso::SymbolKind::Temp;
    case SymKind::Global: return oso::SymbolKind::Global;
    case SymKind::Const: return oso::SymbolKind::Const;
    }
    // Reached only for a value outside the switched kinds.
    return oso::SymbolKind::Local;
}

oso::Symbol modelSymbol(const ShaderIR& ir, const StructTable& structs, const Symbol& s) {
    oso::Symbol out;
    out.kind = modelKind(s.kind);
    out.type = s.type;
    out.name = s.name;
    // Only parameters and constants get defaults and metadata, and struct and closure symbols
    // never list defaults.
    bool holdsValues = s.kind == SymKind::Param || s.kind == SymKind::OParam || s.kind == SymKind::Const;
    if (holdsValues && !s.type.isStructBased() && !s.type.closure) {
        // A parameter without a known value gets zero defaults; a constant without one lists none.
        if (!s.hasValue) {
            if (s.kind != SymKind::Const) zeroDefaults(s.type, out);
        } else if (s.type.elementIs(OIIO::TypeString)) {
            out.sdefault = s.value.s;
        } else if (s.type.elementIs(OIIO::TypeInt)) {
            out.idefault = s.value.i;
        } else {
            out.fdefault = s.value.f;
        }
    }
    if (holdsValues)
        for (const MetaItem& m : s.meta) out.metadata.push_back(modelMetadata(m));
    out.read = modelRange(s.firstRead, s.lastRead);
    out.write = modelRange(s.firstWrite, s.lastWrite);
    if (s.type.isStructBased())
        structLayout(structs[s.type.structid], out);
    // A field symbol names its parent struct symbol and its position among that struct's fields.
    if (s.parent >= 0) {
        out.mystruct = ir.syms[s.parent].name;
        out.mystructfield = s.fieldIndex;
    }
    out.derivs = s.derivs;
    out.initexpr = s.initexpr;
    return out;
}

// Parameters first, in declaration order, each struct followed by its
// fields; then every other symbol still in use. Returns the model's index of
// each symbol (-1 for those left out).
std::vector<int> listSymbols(const ShaderIR& ir, const StructTable& structs, oso::Shader& shader) {
    std::vector<int> index(ir.syms.size(), -1);
    // The model index is recorded before the push, so index[s] is always the symbol's position in
    // shader.symbols.
    auto list = [&](int s) {
        index[s] = int(shader.symbols.size());
        shader.symbols.push_back(modelSymbol(ir, structs, ir.syms[s]));
    };
    for (int p : ir.params) {
        // Depth-first walk over a parameter and its fields. Fields are pushed in reverse so they
        // pop in declaration order, with a nested struct's fields right after it. The index check
        // stops a symbol reached twice from being listed twice.
        std::vector<int> stack{p};
        while (!stack.empty()) {
            int s = stack.back();
            stack.pop_back();
            if (index[s] >= 0) continue;
            list(s);
            const auto& f = ir.syms[s].fields;
            for (auto it = f.rbegin(); it != f.rend(); ++it) stack.push_back(*it);
        }
    }
    // The remaining live symbols follow in IR order.
    for (size_t i = 0; i < ir.syms.size(); ++i)
        if (index[i] < 0 && !ir.syms[i].dead) list(int(i));
    return index;
}

// Parameter init code in the order it lies, then the main body.
std::vector<oso::CodeSection> codeSections(const ShaderIR& ir) {
    std::vector<std::pair<int, std::string>> starts;
    for (const Symbol& s : ir.syms) {
        // Empty ranges and struct symbols start no section. Symbols sharing one init start produce
        // a single section, named after the first one found.
        if (!s.initexpr || s.initEnd <= s.initBegin || s.type.isStructBased()) continue;
        bool dup = false;
        for (auto& st : starts) dup |= st.first == s.initBegin;
        if (!dup) starts.emplace_back(s.initBegin, s.name);
    }
    std::stable_sort(starts.begin(), starts.end(), [](auto& a, auto& b) { return a.first < b.first; });
    starts.emplace_back(ir.mainBegin, "___main___");
    std::vector<oso::CodeSection> sections;
    for (size_t k = 0; k < starts.size(); ++k) {
        // Each section ends where the next one starts, and the main section runs to the end of the
        // code. Example: init starts at 0 and 3, main at 7, 10 instructions give [0,3), [3,7) and
        // [7,10).
        int end = k + 1 < starts.size() ? starts[k + 1].first : int(ir.code.size());
        sections.push_back({starts[k].second, starts[k].first, end});
    }
    return sections;
}

oso::Instruction modelInstruction(const ShaderIR& ir, const Instr& in, const std::vector<int>& index,
                                  const std::vector<std::string>& files) {
    oso::Instruction out;
    out.opname = in.op;
    // Arguments are translated from IR symbol numbers to model positions through the map
    // listSymbols built.
    for (int a : in.args) out.args.push_back(index[a]);
    out.jumps = in.jumps;
    // A file index outside the table leaves the source file empty.
    if (in.file >= 0 && in.file < int(files.size())) out.sourcefile = files[in.file];
    out.sourceline = in.line;
    // One letter per argument: written {true,false} gives "wr".
    for (bool w : in.written) out.argrw += w ? 'w' : 'r';
    out.argderivs = derivativeArgs(ir, in);
    return out;
}

}  // namespace

oso::Shader toOsoModel(const ShaderIR& ir, const StructTable& structs, const std::vector<std::string>& files,
                       const std::string& options) {
    oso::Shader shader;
    shader.headerComments = {"Compiled by oslc 1.13.12.0 (Zephra OSL)", "options: " + options};
    shader.shadertype = ir.kind;
    shader.shadername = ir.name;
    for (const MetaItem& m : ir.meta) shader.metadata.push_back(modelMetadata(m));
    std::vector<int> index = listSymbols(ir, structs, shader);
    shader.sections = codeSections(ir);
    shader.ops.reserve(ir.code.size());
    for (const Instr& in : ir.code) shader.ops.push_back(modelInstruction(ir, in, index, files));
    // The closing instruction says nothing of where it came from.
    if (!shader.ops.empty() && shader.ops.back().opname == "end") {
        shader.ops.back().sourcefile.clear();
        shader.ops.back().sourceline = 0;
    }
    return shader;
}

std::string writeOso(const ShaderIR& ir, const StructTable& structs, const std::vector<std::string>& files,
                     const std::string& options) {
    oso::WriteOptions opts;
    opts.positionComments = false;
    return oso::write(toOsoModel(ir, structs, files, options), opts);
}

}  // namespace zosl::oslc
