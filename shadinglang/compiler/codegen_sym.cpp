// Symbols, scopes, constants and instruction emission.
#include <cstring>

#include "shadinglang/compiler/codegen.h"
#include "shadinglang/compiler/diagnostics.h"

namespace zosl::oslc {

// The symbol's index in ir_.syms is its id. Its position comes from the current statement.
int CodeGen::addSym(const std::string& name, SymKind kind, const TypeSpec& t) {
    Symbol s;
    s.name = name;
    s.kind = kind;
    s.type = t;
    s.file = curFile_;
    s.line = curLine_;
    ir_.syms.push_back(std::move(s));
    return int(ir_.syms.size()) - 1;
}

// A variable, with one further symbol per field when it is a struct.
int CodeGen::makeVar(const std::string& name, SymKind kind, const TypeSpec& t, int file, int line) {
    // The caller's position overrides the current one set by addSym.
    int s = addSym(name, kind, t);
    ir_.syms[s].file = file;
    ir_.syms[s].line = line;
    if (t.isStructBased()) {
        const StructDef sd = prog_.structs[t.structid];
        for (size_t i = 0; i < sd.fields.size(); ++i) {
            TypeSpec ft = sd.fields[i].type;
            // An array of structs becomes one array per field. For example, struct S { float a; }
            // s[4] gives a symbol s.a of type float[4].
            if (t.isArray()) {
                if (ft.isArray()) {
                    diag_.error(file, line, "Nested structs with >1 levels of arrays are not allowed");
                    ft.simple.arraylen = 0;
                }
                ft.simple.arraylen = t.simple.arraylen;
            }
            // Recursion handles nested structs, giving names like "v.f.g". Each field records its
            // parent and index, and the parent lists fields in declaration order.
            int f = makeVar(name + "." + sd.fields[i].name, kind, ft, file, line);
            ir_.syms[f].parent = s;
            ir_.syms[f].fieldIndex = int(i);
            ir_.syms[s].fields.push_back(f);
        }
    }
    return s;
}

int CodeGen::temp(const TypeSpec& t) {
    // Temporaries are numbered by a single counter, so each gets a fresh name. Struct temporaries
    // also get their field symbols.
    if (t.isStructBased()) return makeVar("$tmp" + std::to_string(++tempCounter_), SymKind::Temp, t, curFile_, curLine_);
    return addSym("$tmp" + std::to_string(++tempCounter_), SymKind::Temp, t);
}

int CodeGen::constant(const ConstValue& v) {
    // Equal constants share one symbol. The search is linear over all symbols and skips dead ones,
    // so a removed constant is never reused.
    for (size_t i = 0; i < ir_.syms.size(); ++i) {
        const Symbol& s = ir_.syms[i];
        if (s.kind == SymKind::Const && !s.dead && s.value == v) return int(i);
    }
    int s = addSym("$const" + std::to_string(++constCounter_), SymKind::Const, v.type);
    ir_.syms[s].value = v;
    ir_.syms[s].hasValue = true;
    return s;
}

int CodeGen::constInt(int v) {
    ConstValue c;
    c.type = TypeSpec::of(OIIO::TypeInt);
    c.i.push_back(v);
    return constant(c);
}

int CodeGen::constFloat(float v) {
    ConstValue c;
    c.type = TypeSpec::of(OIIO::TypeFloat);
    c.f.push_back(v);
    return constant(c);
}

int CodeGen::constString(const std::string& str) {
    ConstValue c;
    c.type = TypeSpec::of(OIIO::TypeString);
    c.s.push_back(str);
    return constant(c);
}

int CodeGen::constTriple(const TypeSpec& t, float x, float y, float z) {
    ConstValue c;
    c.type = t;
    c.f = {x, y, z};
    return constant(c);
}

void CodeGen::pushScope() { scopes_.emplace_back(); }
void CodeGen::popScope() {
    // Popping with no scope left is a no-op.
    if (!scopes_.empty()) scopes_.pop_back();
}

int CodeGen::lookupVar(const std::string& name) const {
    // Searches the innermost scope first, so the nearest declaration wins. Returns -1 when no
    // scope binds the name.
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        auto f = it->find(name);
        if (f != it->end()) return f->second;
    }
    return -1;
}

// Names of locals stay readable at the shader's top level; inner scopes and
// inlined functions get a unique prefix so that symbols never collide.
std::string CodeGen::localName(const std::string& name) {
    // The plain name is used only for the first declaration with at most two open scopes, no
    // inlining and no forced mangling. For example, a second x declared while scopeCounter_ is 5
    // becomes "___5_x". If that name is taken too, the counter is bumped until the name is free.
    if (scopes_.size() <= 2 && inline_.empty() && !forceMangle_ && !nameUse_.count(name)) {
        nameUse_[name] = 1;
        return name;
    }
    std::string n = "___" + std::to_string(scopeCounter_) + "_" + name;
    while (nameUse_.count(n)) n = "___" + std::to_string(++scopeCounter_) + "_" + name;
    nameUse_[n] = 1;
    return n;
}

namespace {
struct GlobalDef {
    const char* name;
    OIIO::TypeDesc type;
    bool closure;
};
const GlobalDef kGlobals[] = {
    {"P", OIIO::TypePoint, false},     {"I", OIIO::TypeVector, false},    {"N", OIIO::TypeNormal, false},
    {"Ng", OIIO::TypeNormal, false},   {"u", OIIO::TypeFloat, false},     {"v", OIIO::TypeFloat, false},
    {"dPdu", OIIO::TypeVector, false}, {"dPdv", OIIO::TypeVector, false}, {"Ps", OIIO::TypePoint, false},
    {"time", OIIO::TypeFloat, false},  {"dtime", OIIO::TypeFloat, false}, {"dPdtime", OIIO::TypeVector, false},
    {"Ci", OIIO::TypeColor, true},
};
}  // namespace

int CodeGen::global(const std::string& name) {
    // Globals are created on first use and cached, so every lookup of one name returns the same
    // symbol. Names outside the table return -1.
    auto it = globals_.find(name);
    if (it != globals_.end()) return it->second;
    for (const GlobalDef& g : kGlobals) {
        if (name != g.name) continue;
        TypeSpec t = g.closure ? TypeSpec::closureColor() : TypeSpec::of(g.type);
        int s = addSym(name, SymKind::Global, t);
        globals_[name] = s;
        return s;
    }
    return -1;
}

// The name as the shader's source spells it, without the scope prefix.
std::string CodeGen::sourceName(int sym) const {
    const std::string& n = ir_.syms[sym].name;
    // Strips a "___<digits>_" prefix, so "___12_x" gives "x". Names without that exact shape are
    // returned unchanged.
    if (n.rfind("___", 0) != 0) return n;
    size_t k = 3;
    while (k < n.size() && n[k] >= '0' && n[k] <= '9') ++k;
    return k > 3 && k < n.size() && n[k] == '_' ? n.substr(k + 1) : n;
}

std::string CodeGen::declString(int sym) const {
    const Symbol& s = ir_.syms[sym];
    return typeName(s.type) + " " + s.name;
}

int CodeGen::emit(const std::string& op, std::vector<int> args, const char* rw, std::vector<int> jumps) {
    Instr in;
    in.op = op;
    in.args = std::move(args);
    // Each character of rw marks one argument: 'w' means written, anything else means read.
    // Arguments beyond rw's length count as read. The returned index lets callers patch args and
    // jumps later.
    size_t n = rw ? std::strlen(rw) : 0;
    for (size_t i = 0; i < in.args.size(); ++i) in.written.push_back(i < n && rw[i] == 'w');
    in.jumps = std::move(jumps);
    in.file = curFile_;
    in.line = curLine_;
    ir_.code.push_back(std::move(in));
    return int(ir_.code.size()) - 1;
}

}  // namespace zosl::oslc
