// Shader, parameter and function declarations; compile-time constants.
#include <cmath>

#include "shadinglang/compiler/codegen.h"
#include "shadinglang/compiler/diagnostics.h"

namespace zosl::oslc {


// Pushes the outermost scope, collects every function declaration, then requires exactly one
// shader and generates it. Success means no error was reported anywhere, including errors held
// back until the end.
bool CodeGen::run() {
    pushScope();  // functions' and globals' scope
    Node* sh = nullptr;
    // Functions are collected before the shader is looked for. This way funcs_ holds every
    // declaration before any shader code is generated.
    collectDecls();
    for (auto& d : prog_.decls)
        if (d->kind == NK::Shader) {
            // The first shader found is kept; each further shader only adds an error.
            if (sh) diag_.error(d->file, d->line, "Only one shader is allowed per file.");
            else sh = d.get();
        }
    if (!sh) {
        // This message is added only when nothing else has failed. A file whose shader was lost to
        // earlier errors does not get a redundant complaint.
        if (diag_.errorCount() == 0) diag_.error("error: No shader function defined");
        return false;
    }
    shader(sh);
    // Deferred errors are flushed before counting, so they also decide the return value.
    diag_.sendLaterErrors();
    return diag_.errorCount() == 0;
}

// Builds text of the form "<return type> <name> (output <type>, <type>)". Only types and the
// output flag are shown; parameter names are left out.
std::string CodeGen::funcSignature(Node* fn) const {
    std::string s = typeName(fn->type) + " " + fn->op + " (";
    for (size_t i = 0; i < fn->decls.size(); ++i) {
        if (i) s += ", ";
        if (fn->decls[i].isOutput) s += "output ";
        s += typeName(fn->decls[i].type);
    }
    return s + ")";
}

// Functions are registered in source order; user functions are checked where
// they are declared, so their errors appear even when nothing calls them.
void CodeGen::collectDecls() {
    // The counter runs across all names, so a FuncDef's order is its position among every function
    // in the file, not just among its overloads.
    int order = 0;
    for (auto& d : prog_.decls) {
        if (d->kind != NK::Function) continue;
        Node* fn = d.get();
        // Overloads and redefinitions of one name share one list, appended in source order.
        auto& list = funcs_[fn->op];
        for (int line : fn->emptyListLines)
            diag_.error(fn->file, line, "Empty compound initializers '{ }' only allowed for shader parameters.");
        // Redefinition is checked before the push, so `list` still holds only the earlier
        // declarations. Header functions and bodiless prototypes are never warned about.
        if (!fn->isBuiltinHeader && fn->hasBody) warnRedefinition(fn, list);
        FuncDef f;
        f.node = fn;
        f.order = order++;
        list.push_back(f);
        // Checked after the push, so checkFunctionDecl can find this very FuncDef in the list and
        // use it as the inlining context.
        if (!fn->isBuiltinHeader && fn->hasBody) checkFunctionDecl(fn);
    }
}

namespace {

// Does a built-in take exactly these types? Generic codes (G, T) stand for
// float and the triples alike.
bool builtinHas(const Node* fn) {
    // A name that is not a built-in can never clash with one.
    const Builtin* b = findBuiltin(fn->op);
    if (!b) return false;
    // The wanted signature is one code for the return type followed by one per parameter, compared
    // position by position against each built-in signature.
    std::string want(1, typeCode(fn->type));
    for (const auto& d : fn->decls) want += typeCode(d.type);
    // A type with no code (a zero char) cannot match any built-in signature.
    if (want.find('\0') != std::string::npos) return false;
    for (const std::string& sig : b->sigs) {
        std::string plain;
        // '&' marks are stripped so that only type codes are compared.
        for (char c : sig)
            if (c != '&') plain += c;
        if (plain.size() != want.size()) continue;
        bool eq = true;
        // `g` holds the type the previous generic code matched. A later generic must bind to the
        // same type, so for "GGG", "fvv" fails at the second position.
        char g = 0;
        for (size_t i = 0; eq && i < plain.size(); ++i) {
            char c = plain[i];
            if (c == 'G' || c == 'T') {
                // G accepts float or any triple code; T accepts only the triples.
                bool ok = want[i] == 'c' || want[i] == 'p' || want[i] == 'v' || want[i] == 'n' || (c == 'G' && want[i] == 'f');
                eq = ok && (!g || g == want[i]);
                g = want[i];
            } else {
                eq = c == want[i];
            }
        }
        if (eq) return true;
    }
    return false;
}

}  // namespace

// A second body for one signature replaces the first, with a warning that
// lists the earlier bodies, most recent first.
void CodeGen::warnRedefinition(Node* fn, const std::deque<FuncDef>& earlier) {
    std::vector<std::string> where;
    // Walking backwards lists the most recent earlier body first.
    for (auto it = earlier.rbegin(); it != earlier.rend(); ++it) {
        Node* o = it->node;
        // Bodies match on return type and parameter types only. Names and output flags do not
        // count.
        bool eq = o->type == fn->type && o->decls.size() == fn->decls.size();
        for (size_t i = 0; eq && i < o->decls.size(); ++i) eq = o->decls[i].type == fn->decls[i].type;
        // Prototypes without a body are not listed as previous definitions.
        if (eq && (o->hasBody || o->isBuiltinHeader))
            where.push_back(diag_.fileName(o->file).substr(o->isBuiltinHeader ? diag_.fileName(o->file).find_last_of('/') + 1 : 0) +
                            ":" + std::to_string(o->line));
    }
    // A matching built-in signature is listed last, as "built-in".
    if (builtinHas(fn)) where.push_back("built-in");
    // With no earlier body and no built-in match, no warning is given.
    if (where.empty()) return;
    diag_.warning(fn->file, fn->line, "Function '" + funcSignature(fn) + "' redefined in the same scope");
    diag_.note("  Previous definitions:");
    for (const std::string& w : where) diag_.note("    " + w);
}

// Generates a function body against stand-in arguments and throws the code away.
void CodeGen::checkFunctionDecl(Node* fn) {
    // Symbol count, code length, counters and globals are saved so that everything generated for
    // the check can be rolled back afterwards. Only the diagnostics are kept.
    size_t nsyms = ir_.syms.size(), ncode = ir_.code.size();
    int tc = tempCounter_, cc = constCounter_;
    auto savedGlobals = globals_;
    int saveFile = curFile_, saveLine = curLine_;
    curFile_ = fn->file;
    curLine_ = fn->line;
    // Stays null if the function's FuncDef is not found in its name's list.
    FuncDef* self = nullptr;
    for (auto& f : funcs_[fn->op])
        if (f.node == fn) self = &f;
    pushScope();
    for (auto& p : fn->decls) {
        int s = makeVar(p.name, SymKind::Local, p.type, p.file, p.line);
        // Only output parameters are writable inside the checked body.
        ir_.syms[s].readonly = !p.isOutput;
        scopes_.back()[p.name] = s;
    }
    InlineCtx ctx;
    ctx.fn = self;
    ctx.rettype = fn->type;
    // A result temp is made only for a known, non-void return type; an unknown type uses -1.
    if (!fn->type.isVoid()) ctx.result = fn->type.isUnknown() ? -1 : temp(fn->type);
    inline_.push_back(ctx);
    block(fn->kid(0), true);
    inline_.pop_back();
    popScope();
    // Truncating back to the saved sizes discards the body's symbols and instructions. Restoring
    // the counters keeps later temp and constant numbering independent of how many functions were
    // checked.
    ir_.syms.resize(nsyms);
    ir_.code.resize(ncode);
    tempCounter_ = tc;
    constCounter_ = cc;
    globals_ = savedGlobals;
    curFile_ = saveFile;
    curLine_ = saveLine;
}

void CodeGen::shader(Node* sh) {
    // The shader's kind and its name (kid 0) label the IR.
    ir_.kind = sh->op;
    ir_.name = sh->kid(0)->op;
    shaderKind_ = sh->op;
    curFile_ = sh->file;
    curLine_ = sh->line;
    metadata(sh->meta, ir_.meta);
    pushScope();
    // The flag is on only while parameters are processed, letting shared code treat parameter
    // defaults differently.
    inShaderParams_ = true;
    for (auto& d : sh->decls) shaderParam(d);
    inShaderParams_ = false;
    // Parameter init code was emitted before this point; main code starts here. This lets a
    // parameter's initBegin..initEnd range stay apart from the body.
    ir_.mainBegin = here();
    Node* body = sh->kid(1);
    for (auto& s : body->kids) statement(s.get());
    curLine_ = body->line;
    // The closing line of the body is where the final instruction belongs.
    emit("end", {}, "");
    popScope();
}

void CodeGen::metadata(std::vector<Metadata>& in, std::vector<MetaItem>& out) {
    for (auto& m : in) {
        MetaItem item;
        item.name = m.name;
        // Each item must fold to its declared type. A failing item is reported and dropped, while
        // the rest are still kept.
        if (!foldConstant(m.value.get(), m.type, item.value)) {
            // Falls back to the current file when the item has no value node.
            diag_.error(m.value ? m.value->file : curFile_, m.line, "metadata '" + m.name + "' must have a constant value");
            continue;
        }
        out.push_back(std::move(item));
    }
}

// A leaf of a parameter takes a folded constant default, else init code.
void CodeGen::leafParamDefault(int sym, Node* init, const Declarator& d) {
    Symbol& S = ir_.syms[sym];
    ConstValue v;
    // A constant default becomes the symbol's stored value, and no code is emitted.
    if (foldConstant(init, S.type, v)) {
        S.value = v;
        S.hasValue = true;
        return;
    }
    S.initexpr = true;
    int b = here();
    // The init code is attributed to the initializer's own location, not the parameter's.
    curLine_ = init->line;
    curFile_ = init->file;
    initVar(sym, init, d);
    // The half-open range [b, here()) records the instructions that compute this default.
    ir_.syms[sym].initBegin = b;
    ir_.syms[sym].initEnd = here();
}

// Struct parameters: a braced list gives each field (nested structs
// included) its own default; any other expression is init code for them all.
void CodeGen::structParamDefault(int sym, Node* init, const Declarator& d) {
    const TypeSpec t = ir_.syms[sym].type;
    // Non-struct fields, reached through the recursion below, end up here as leaves.
    if (!t.isStruct()) {
        leafParamDefault(sym, init, d);
        return;
    }
    const auto fields = ir_.syms[sym].fields;
    if (init->kind == NK::InitList) {
        // The error is reported, but the first fields.size() initializers are still applied.
        if (init->kids.size() > fields.size())
            diag_.error(init->file, init->line, "Too many initializers for struct '" + prog_.structs[t.structid].name + "'");
        for (size_t i = 0; i < fields.size(); ++i)
            if (Node* fi = init->kid(i)) structParamDefault(fields[i], fi, d);
        return;
    }
    int b = here();
    // One code range computes the whole struct, and every leaf field is marked with it.
    initVar(sym, init, d);
    markInitCode(sym, b, here());
}

void CodeGen::markInitCode(int sym, int begin, int end) {
    Symbol& S = ir_.syms[sym];
    // Only leaves are flagged as initialized by code. A struct symbol passes the range on to its
    // fields, recursively.
    if (S.fields.empty()) {
        S.initexpr = true;
        S.initBegin = begin;
        S.initEnd = end;
    }
    const auto fields = S.fields;
    for (int f : fields) markInitCode(f, begin, end);
}

void CodeGen::shaderParam(Declarator& d) {
    curFile_ = d.file;
    curLine_ = d.line;
    // Only a clash within the current scope is an error; shadowing an outer name is allowed.
    if (lookupVar(d.name) >= 0 && scopes_.back().count(d.name))
        diag_.error(d.file, d.line, "'" + d.name + "' already declared in this scope");
    // A negative arraylen marks an unsized array.
    if (d.isOutput && d.type.simple.arraylen < 0)
        diag_.error(d.file, d.line, "shader output parameter '" + d.name + "' can't be unsized array");
    // The missing default is reported, but the symbol is still created, so later uses of the name
    // resolve.
    if (!d.init) {
        diag_.error(d.file, d.line, "shader parameter '" + d.name + "' requires a default initializer");
    }
    int s = makeVar(d.name, d.isOutput ? SymKind::OParam : SymKind::Param, d.type, d.file, d.line);
    nameUse_[d.name] = 1;
    scopes_.back()[d.name] = s;
    // The order of ir_.params follows the declaration order.
    ir_.params.push_back(s);
    metadata(d.meta, ir_.syms[s].meta);
    if (!d.init) return;

    const TypeSpec& t = ir_.syms[s].type;
    // Arrays of structs skip per-field handling and take the generic path below.
    if (t.isStructBased() && !t.isArray()) {
        structParamDefault(s, d.init.get(), d);
        return;
    }
    if (t.isClosureBased()) {
        // Closure parameters start empty; 0 is the only default they take.
        auto zero = [&](Node* n) {
            ConstValue z;
            // A zero is an int or float constant equal to 0. The float case is chosen when no int
            // components exist.
            return constNode(n, z) && (z.type.isInt() || z.type.isFloat()) && (z.i.empty() ? z.f[0] == 0.0f : z.i[0] == 0);
        };
        // A braced list counts as zero only if every element is. An empty list passes trivially,
        // and any nonzero value falls through to the normal default handling.
        bool allZero = d.init->kind == NK::InitList ? true : zero(d.init.get());
        if (d.init->kind == NK::InitList)
            for (auto& k : d.init->kids) allZero &= zero(k.get());
        if (allZero) return;
    }
    // An empty list leaves neither a value nor init code.
    if (d.init->kind == NK::InitList && d.init->kids.empty()) {
        // `{}`: the parameter keeps zero defaults
        return;
    }
    leafParamDefault(s, d.init.get(), d);
}

// ---- compile-time constants ----

namespace {

bool toFloat(const ConstValue& v, float& f) {
    if (v.type.isInt()) { f = float(v.i[0]); return true; }
    if (v.type.isFloat()) { f = v.f[0]; return true; }
    return false;
}

// x op y on ints, wrapping as two's complement; division by zero (and the
// one overflowing quotient) gives 0. False for an operator ints lack.
bool foldIntBinary(const std::string& op, int x, int y, int& r) {
    // Unsigned arithmetic wraps without signed overflow, so INT32_MAX + 1 folds to INT32_MIN.
    if (op == "+") r = int((unsigned)x + (unsigned)y);
    else if (op == "-") r = int((unsigned)x - (unsigned)y);
    else if (op == "*") r = int((unsigned)x * (unsigned)y);
    else if (op == "/") r = (y == 0 || (x == INT32_MIN && y == -1)) ? 0 : x / y;
    else if (op == "%") r = (y == 0 || (x == INT32_MIN && y == -1)) ? 0 : x % y;
    else if (op == "&") r = x & y;
    else if (op == "|") r = x | y;
    else if (op == "^") r = x ^ y;
    else if (op == "<<") r = int(unsigned(x) << (y & 31));
    else if (op == ">>") r = x >> (y & 31);
    else if (op == "==") r = x == y;
    else if (op == "!=") r = x != y;
    else if (op == "<") r = x < y;
    else if (op == ">") r = x > y;
    else if (op == "<=") r = x <= y;
    else if (op == ">=") r = x >= y;
    else if (op == "&&") r = x && y;
    else if (op == "||") r = x || y;
    else return false;
    return true;
}

// Float or triple arithmetic, component-wise, a number widening to every
// component; division by zero gives 0. The result is a triple if either side
// is (a vector when two triple kinds mix, or for point - point).
bool foldComponentwise(const std::string& op, const ConstValue& a, const ConstValue& b, ConstValue& out) {
    // An int becomes one float component; a float or triple keeps all of its components.
    auto comps = [](const ConstValue& v) {
        std::vector<float> c;
        if (v.type.isInt()) c.assign(1, float(v.i[0]));
        else c = v.f;
        return c;
    };
    std::vector<float> x = comps(a), y = comps(b);
    size_t n = std::max(x.size(), y.size());
    // A single value is widened to every component, so 2 * color(1, 2, 3) multiplies {2, 2, 2} by
    // {1, 2, 3}.
    if (x.size() == 1) x.assign(n, x[0]);
    if (y.size() == 1) y.assign(n, y[0]);
    std::vector<float> r(n);
    for (size_t k = 0; k < n; ++k) {
        if (op == "+") r[k] = x[k] + y[k];
        else if (op == "-") r[k] = x[k] - y[k];
        else if (op == "*") r[k] = x[k] * y[k];
        else if (op == "/") r[k] = y[k] == 0 ? 0 : x[k] / y[k];
        else return false;
    }
    out.type = a.type.isTriple() ? a.type : b.type.isTriple() ? b.type : TypeSpec::of(OIIO::TypeFloat);
    if (a.type.isTriple() && b.type.isTriple() && a.type != b.type) out.type = TypeSpec::of(OIIO::TypeVector);
    if (op == "-" && a.type.elementIs(OIIO::TypePoint) && b.type.elementIs(OIIO::TypePoint)) out.type = TypeSpec::of(OIIO::TypeVector);
    out.f = r;
    out.i.clear();
    return true;
}

}  // namespace

bool CodeGen::constNode(Node* e, ConstValue& out) {
    if (!e) return false;
    switch (e->kind) {
    case NK::IntLit:
        out.type = TypeSpec::of(OIIO::TypeInt);
        // The literal is narrowed to int.
        out.i = {int(e->ival)};
        return true;
    case NK::FloatLit:
        out.type = TypeSpec::of(OIIO::TypeFloat);
        out.f = {float(e->fval)};
        return true;
    case NK::StrLit:
        out.type = TypeSpec::of(OIIO::TypeString);
        out.s = {e->op};
        return true;
    case NK::Unary: return constUnary(e, out);
    case NK::Binary: return constBinary(e, out);
    case NK::TypeCtor:
    case NK::Cast: return constConstruct(e, out);
    case NK::Ternary: {
        ConstValue c;
        // Only the chosen branch is folded, so the other branch need not be constant. A non-int
        // condition is not constant.
        if (!constNode(e->kid(0), c) || !c.type.isInt()) return false;
        return constNode(e->kid(c.i[0] ? 1 : 2), out);
    }
    default:
        return false;
    }
}

bool CodeGen::constUnary(Node* e, ConstValue& out) {
    ConstValue a;
    if (!constNode(e->kid(0), a)) return false;
    if (e->op == "+") { out = a; return true; }
    if (e->op == "-") {
        // Triples and matrices negate component by component, while strings and arrays do not
        // fold.
        if (a.type.isString() || a.type.isArray()) return false;
        out = a;
        for (auto& x : out.i) x = -x;
        for (auto& x : out.f) x = -x;
        return true;
    }
    // Logical not and bitwise not fold only for ints.
    if (e->op == "!" && a.type.isInt()) { out = a; out.i[0] = !a.i[0]; return true; }
    if (e->op == "~" && a.type.isInt()) { out = a; out.i[0] = ~a.i[0]; return true; }
    return false;
}

bool CodeGen::constBinary(Node* e, ConstValue& out) {
    ConstValue a, b;
    if (!constNode(e->kid(0), a) || !constNode(e->kid(1), b)) return false;
    // Two ints fold as integers, so 7 / 2 gives 3. Mixing in a float goes component-wise, so 7 /
    // 2.0 gives 3.5.
    if (a.type.isInt() && b.type.isInt()) {
        int r;
        if (!foldIntBinary(e->op, a.i[0], b.i[0], r)) return false;
        out.type = TypeSpec::of(OIIO::TypeInt);
        out.i = {r};
        return true;
    }
    // Strings, arrays and matrices in arithmetic are left to generated code.
    if (a.type.isString() || b.type.isString() || a.type.isArray() || b.type.isArray() || a.type.isMatrix() ||
        b.type.isMatrix())
        return false;
    return foldComponentwise(e->op, a, b, out);
}

bool CodeGen::constFloatArg(Node* e, float& f) {
    ConstValue a;
    return constNode(e, a) && toFloat(a, f);
}

// A constructor or cast of constants: a triple from one number, one triple
// or three numbers; a number from a number; a matrix from one number (the
// diagonal) or sixteen; a string from a string.
bool CodeGen::constConstruct(Node* e, ConstValue& out) {
    const TypeSpec t = e->type;
    const size_t nargs = e->kids.size();
    float f;
    if (t.isTriple()) {
        if (nargs == 1) {
            ConstValue a;
            if (!constNode(e->kid(0), a)) return false;
            // A number is copied to all three components; another triple keeps its components and
            // takes the new type.
            if (toFloat(a, f)) { out.type = t; out.f = {f, f, f}; return true; }
            if (a.type.isTriple()) { out = a; out.type = t; return true; }
            return false;
        }
        if (nargs != 3) return false;
        out.type = t;
        out.f.clear();
        for (int k = 0; k < 3; ++k) {
            if (!constFloatArg(e->kid(k), f)) return false;
            out.f.push_back(f);
        }
        return true;
    }
    if (t.isFloat() || t.isInt()) {
        ConstValue a;
        if (nargs != 1 || !constNode(e->kid(0), a) || !toFloat(a, f)) return false;
        out.type = t;
        if (t.isFloat()) out.f = {f};
        else out.i = {a.type.isInt() ? a.i[0] : int(f)};
        return true;
    }
    if (t.isMatrix()) {
        if (nargs == 1) {
            if (!constFloatArg(e->kid(0), f)) return false;
            out.type = t;
            out.f.assign(16, 0.0f);
            // Indices 0, 5, 10 and 15 are the diagonal of the row-major 4x4.
            for (int k = 0; k < 4; ++k) out.f[k * 5] = f;
            return true;
        }
        if (nargs != 16) return false;
        out.type = t;
        for (int k = 0; k < 16; ++k) {
            if (!constFloatArg(e->kid(k), f)) return false;
            out.f.push_back(f);
        }
        return true;
    }
    // A string is built only from a constant string.
    if (t.isString() && nargs == 1) return constNode(e->kid(0), out) && out.type.isString();
    return false;
}

// A constant of exactly type `want`, converting as assignment would.
bool CodeGen::foldConstant(Node* e, const TypeSpec& want, ConstValue& out) {
    if (!e) return false;
    // A lone non-list value folds as a single element of the array.
    if (want.isArray()) {
        TypeSpec et = want.element();
        out.type = want;
        if (e->kind != NK::InitList) {
            ConstValue one;
            if (!foldConstant(e, et, one)) return false;
            out.i = one.i, out.f = one.f, out.s = one.s;
            return true;
        }
        // Each element is folded to the element type and appended. All elements must fold.
        for (auto& k : e->kids) {
            ConstValue one;
            if (!foldConstant(k.get(), et, one)) return false;
            out.i.insert(out.i.end(), one.i.begin(), one.i.end());
            out.f.insert(out.f.end(), one.f.begin(), one.f.end());
            out.s.insert(out.s.end(), one.s.begin(), one.s.end());
        }
        // More elements than the declared length fails. Unsized arrays (length 0 or less) take any
        // count.
        if (want.simple.arraylen > 0 && int(e->kids.size()) > want.simple.arraylen) return false;
        return true;
    }
    // Closures and structs are never compile-time constants here.
    if (want.closure || want.isStructBased()) return false;
    ConstValue v;
    if (e->kind == NK::InitList) {
        // Braced triples such as {1, 2, 3} fold each component to a float.
        if (want.isTriple() && e->kids.size() == 3) {
            // evaluate components directly
            v.type = want;
            for (auto& k : e->kids) {
                ConstValue c;
                float f;
                if (!constNode(k.get(), c) || !toFloat(c, f)) return false;
                v.f.push_back(f);
            }
            out = v;
            return true;
        }
        // A one-element list {x} folds as x itself; any other list is not constant.
        if (e->kids.size() == 1) return foldConstant(e->kid(0), want, out);
        return false;
    }
    if (!constNode(e, v)) return false;
    out.type = want;
    out.i.clear(), out.f.clear(), out.s.clear();
    float f;
    if (want.isInt()) {
        if (v.type.isInt()) { out.i = v.i; return true; }
        // A float is truncated toward zero for an int target.
        if (v.type.isFloat()) { out.i = {int(v.f[0])}; return true; }
        return false;
    }
    if (want.isFloat()) {
        if (!toFloat(v, f)) return false;
        out.f = {f};
        return true;
    }
    if (want.isString()) {
        if (!v.type.isString()) return false;
        out.s = v.s;
        return true;
    }
    if (want.isMatrix()) {
        // A number for a matrix fills the diagonal with zeros elsewhere, as in the one-argument
        // constructor.
        if (v.type.isMatrix()) { out.f = v.f; return true; }
        if (!toFloat(v, f)) return false;
        out.f.assign(16, 0.0f);
        for (int k = 0; k < 4; ++k) out.f[k * 5] = f;
        return true;
    }
    if (want.isTriple()) {
        // Another kind of triple (vector V = point(1, 2, 3)) is converted by
        // code, so it is no constant of the parameter's own type.
        if (v.type.isTriple()) {
            // The triple kinds must match exactly.
            if (v.type.simple != want.simple) return false;
            out.f = v.f;
            return true;
        }
        // A number fills all three components, so color c = 0.5 folds to {0.5, 0.5, 0.5}.
        if (!toFloat(v, f)) return false;
        out.f = {f, f, f};
        return true;
    }
    return false;
}

}  // namespace zosl::oslc
