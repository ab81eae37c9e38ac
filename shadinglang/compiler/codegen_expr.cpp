// Expressions: operators, assignment, indexing, fields, constructors.
#include "shadinglang/compiler/codegen.h"
#include "shadinglang/compiler/diagnostics.h"

namespace zosl::oslc {

namespace {

// Points the generator's current file and line at a node for the lifetime of a scope, then
// restores the previous position on exit. Instructions emitted while a subexpression is generated
// carry that subexpression's position, and the enclosing expression gets its own position back
// afterwards.
struct PosGuard {
    int& file;
    int& line;
    // f and l hold the position saved at construction; file and line refer to the live position
    // fields that get overwritten.
    int f, l;
    PosGuard(int& fi, int& li, const Node* n) : file(fi), line(li), f(fi), l(li) {
        file = n->file;
        line = n->line;
    }
    ~PosGuard() {
        file = f;
        line = l;
    }
};

// Maps a binary operator spelling to the name used both for emitted instructions and for user
// operator lookup. It scans the 16 pairs in order and returns null for anything unlisted, such as
// "&&" or ",", which arith treats as not allowed.
const char* opName(const std::string& op) {
    static const std::pair<const char*, const char*> t[] = {
        {"+", "add"}, {"-", "sub"}, {"*", "mul"}, {"/", "div"}, {"%", "mod"}, {"==", "eq"}, {"!=", "neq"},
        {"<", "lt"}, {">", "gt"}, {"<=", "le"}, {">=", "ge"}, {"&", "bitand"}, {"|", "bitor"}, {"^", "xor"},
        {"<<", "shl"}, {">>", "shr"}};
    for (auto& e : t)
        if (op == e.first) return e.second;
    return nullptr;
}

}  // namespace

// Returns the symbol holding the expression's value, or -1 after an error has been reported.
// expected is only a hint: it reaches just the kinds that can use it (the comma's right side,
// binary, ternary, call and initializer lists), and the other kinds ignore context.
int CodeGen::expr(Node* e, const TypeSpec& expected) {
    if (!e) return -1;
    PosGuard pg(curFile_, curLine_, e);
    switch (e->kind) {
    case NK::IntLit: return constInt(int(e->ival));
    case NK::FloatLit: return constFloat(float(e->fval));
    case NK::StrLit: return constString(e->op);
    // Names resolve as a local variable first, then a global. A name that matches a struct type
    // gets its own message rather than the generic undeclared one.
    case NK::Ident: {
        int s = lookupVar(e->op);
        if (s >= 0) return s;
        s = global(e->op);
        if (s >= 0) return s;
        for (auto& sd : prog_.structs)
            if (sd.name == e->op) {
                diag_.error(e->file, e->line, "type name '" + e->op + "' can't be used as a variable");
                return -1;
            }
        diag_.error(e->file, e->line, "'" + e->op + "' was not declared in this scope");
        return -1;
    }
    case NK::Binary:
        if (e->op == "&&" || e->op == "||") return logical(e);
        // The comma's left side runs only for its effects, and its symbol is discarded. The value,
        // and the expected type, come from the right side.
        if (e->op == ",") {
            expr(e->kid(0));
            return expr(e->kid(1), expected);
        }
        return binary(e, expected);
    case NK::Unary: return unary(e);
    case NK::PreInc: case NK::PreDec: case NK::PostInc: case NK::PostDec: return incdec(e);
    case NK::Assign: return assign(e);
    case NK::Ternary: return ternary(e, expected);
    case NK::Call: return call(e, expected);
    case NK::Index: return index(e);
    case NK::Field: return field(e);
    case NK::TypeCtor: return typeCtor(e);
    case NK::Cast: return cast(e);
    // An initializer list has no type of its own and is built entirely from the type the context
    // expects. With no expectation there is nothing to build.
    case NK::InitList:
        if (expected.isUnknown()) {
            diag_.error(e->file, e->line, "can't use an initializer list here");
            return -1;
        }
        return initList(e, expected);
    default:
        diag_.error(e->file, e->line, "expression expected");
        return -1;
    }
}

// Materializes the list into a fresh temporary of type t through initVar, naming the declarator
// after the temporary so diagnostics refer to it.
int CodeGen::initList(Node* e, const TypeSpec& t) {
    int tmp = temp(t);
    Declarator d;
    d.name = ir_.syms[tmp].name;
    initVar(tmp, e, d);
    return tmp;
}

// Returns a symbol of type to that holds sym's value. A negative sym passes through so failures
// propagate. Arrays and struct types come back unchanged. Constants with a known value fold into
// new constants, so int 3 coerced to color becomes the constant triple (3, 3, 3) with no
// instruction. Anything else is assigned into a temporary of the target type.
int CodeGen::coerce(int sym, const TypeSpec& to) {
    if (sym < 0) return sym;
    const Symbol& s = ir_.syms[sym];
    if (s.type == to || to.isUnknown()) return sym;
    if (s.type.isArray() || to.isArray() || s.type.isStructBased() || to.isStructBased()) return sym;
    if (s.kind == SymKind::Const && s.hasValue) {
        ConstValue v;
        // f is the constant's scalar value: an int's first slot converted to float, a float's
        // first slot, and 0 for other types. Triple constants take the separate branch below.
        float f = s.type.isInt() ? float(s.value.i[0]) : s.type.isFloat() ? s.value.f[0] : 0.0f;
        if (to.isFloat() && s.type.isNumeric()) return constFloat(f);
        if (to.isTriple() && s.type.isNumeric()) return constTriple(to, f, f, f);
        // A constant triple converts to another triple type by keeping its three components and
        // only relabelling the type, for example point to vector.
        if (to.isTriple() && s.type.isTriple()) {
            ConstValue c = s.value;
            c.type = to;
            return constant(c);
        }
        // A float constant becomes an int by truncation toward zero: 2.7 gives 2 and -2.7 gives
        // -2.
        if (to.isInt() && s.type.isFloat()) return constInt(int(f));
    }
    // Non-constant values, and constant conversions not folded above, go through a runtime assign
    // into a temporary of the target type.
    int t = temp(to);
    emit("assign", {t, sym}, "wr");
    return t;
}

// Decides whether a value of type src may be stored into dst. Unknown types never match. Arrays
// need identical element types and a destination length that is negative or equal, so float[]
// accepts float[4] while float[3] rejects it. Closures pair only with closures. Struct, string and
// void types match only when exactly equal. Numeric destinations accept any numeric source, and
// triples also accept any triple.
bool CodeGen::assignable(const TypeSpec& dst, const TypeSpec& src) const {
    if (dst.isUnknown() || src.isUnknown()) return false;
    if (dst == src) return true;
    if (dst.isArray() || src.isArray()) {
        if (!dst.isArray() || !src.isArray()) return false;
        TypeSpec de = dst.element(), se = src.element();
        return de == se && (dst.simple.arraylen < 0 || dst.simple.arraylen == src.simple.arraylen);
    }
    if (dst.closure || src.closure) return dst.closure && src.closure;
    if (dst.isStructBased() || src.isStructBased()) return false;
    if (dst.isString() || src.isString()) return false;
    if (dst.isVoid() || src.isVoid()) return false;
    if (dst.isInt()) return src.isNumeric();
    if (dst.isFloat()) return src.isNumeric();
    if (dst.isTriple()) return src.isNumeric() || src.isTriple();
    if (dst.isMatrix()) return src.isNumeric();
    return false;
}

// Adds a rule that depends on the value, not only its type: a closure destination also accepts a
// constant literal zero, int 0 or float 0.0.
bool CodeGen::assignableFrom(const TypeSpec& dst, int src) const {
    if (src < 0) return false;
    if (assignable(dst, typeOf(src))) return true;
    const Symbol& s = ir_.syms[src];
    if (!dst.isClosure() || s.kind != SymKind::Const || !s.hasValue) return false;
    return (s.type.isInt() && s.value.i[0] == 0) || (s.type.isFloat() && s.value.f[0] == 0.0f);
}

// Copying a symbol onto itself emits nothing. Structs copy field by field, recursively, pairing
// fields by position up to the shorter list. A whole array takes one arraycopy, and any other
// value takes one assign.
void CodeGen::copyInto(int dst, int src, Node* where) {
    if (dst < 0 || src < 0 || dst == src) return;
    const TypeSpec& dt = typeOf(dst);
    if (dt.isStructBased()) {
        const auto df = ir_.syms[dst].fields;
        const auto sf = ir_.syms[src].fields;
        for (size_t i = 0; i < df.size() && i < sf.size(); ++i) copyInto(df[i], sf[i], where);
        return;
    }
    if (dt.isArray()) {
        emit("arraycopy", {dst, src}, "wr");
        return;
    }
    emit("assign", {dst, src}, "wr");
}

// Reports a write to something that may not be written.
void CodeGen::markWritten(int sym, Node* where, const std::string& extra, bool byBuiltin) {
    // The loop climbs parent links to the root symbol, so writing a field of a struct parameter is
    // judged by the parameter itself.
    if (sym < 0) return;
    const Symbol* s = &ir_.syms[sym];
    while (s->parent >= 0) s = &ir_.syms[s->parent];
    // A built-in may fill a function's own copy of an argument (regex_search's
    // results, say); the caller's variable is untouched either way.
    // Checked after type checking: reported only for code that type-checks.
    std::string readOnly = "cannot write to non-output parameter \"" + s->name + "\"" + extra;
    // Read-only symbols may still be filled by a built-in. Parameters are writable only while
    // shader parameters are being generated, and globals only when named P, N, Ci or I. Constants
    // are reported at once; the other cases use laterError, in line with the check happening after
    // type checking.
    if (s->readonly && !byBuiltin) {
        diag_.laterError(where->file, where->line, readOnly);
    } else if (s->kind == SymKind::Param && !inShaderParams_) {
        diag_.laterError(where->file, where->line, readOnly);
    } else if (s->kind == SymKind::Global) {
        static const char* writable[] = {"P", "N", "Ci", "I"};
        bool ok = false;
        for (const char* w : writable) ok |= s->name == w;
        if (!ok) diag_.laterError(where->file, where->line, readOnly);
    } else if (s->kind == SymKind::Const) {
        diag_.error(where->file, where->line, "can't assign to a constant");
    }
}

// Type-checks and emits a binary operator on operands that are already evaluated, returning the
// result symbol or -1. A user-defined operator, looked up by the mapped name such as "mul", wins
// first, so a struct type with an overload is never rejected by the built-in rules. After that
// come, in order: closures, strings, bitwise ints, matrices, then scalars and triples.
int CodeGen::arith(const std::string& op, int a, int b, Node* e) {
    TypeSpec ta = typeOf(a), tb = typeOf(b);
    auto notAllowed = [&]() {
        diag_.error(e->file, e->line, "Not allowed: '" + typeName(ta) + " " + op + " " + typeName(tb) + "'");
        return -1;
    };
    const char* name = opName(op);
    if (!name) return notAllowed();
    if (int r; userOperator(name, {a, b}, e, r)) return r;
    bool cmp = op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
    TypeSpec intT = TypeSpec::of(OIIO::TypeInt);
    if (ta.isArray() || tb.isArray() || ta.isStructBased() || tb.isStructBased() || ta.isVoid() || tb.isVoid())
        return notAllowed();
    // Closures support closure + closure, and closure times a numeric or color weight in either
    // order. An int weight is converted to float first, and the result is always a closure color.
    if (ta.closure || tb.closure) {
        if (op == "+" && ta.isClosure() && tb.isClosure()) {
            int r = temp(ta);
            emit("add", {r, a, b}, "wrr");
            return r;
        }
        if (op == "*" && (ta.closure != tb.closure)) {
            int c = ta.closure ? a : b, w = ta.closure ? b : a;
            TypeSpec tw = typeOf(w);
            if (!(tw.isNumeric() || tw.elementIs(OIIO::TypeColor))) return notAllowed();
            if (tw.isInt()) w = coerce(w, TypeSpec::of(OIIO::TypeFloat));
            int r = temp(TypeSpec::closureColor());
            emit("mul", {r, c, w}, "wrr");
            return r;
        }
        return notAllowed();
    }
    // Strings can only be compared with == or !=, and the result is an int.
    if (ta.isString() || tb.isString()) {
        if (!(ta.isString() && tb.isString() && (op == "==" || op == "!="))) return notAllowed();
        int r = temp(intT);
        emit(name, {r, a, b}, "wrr");
        return r;
    }
    bool bitwise = op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>";
    // Bitwise operators and shifts need int on both sides and give an int.
    if (bitwise) {
        if (!ta.isInt() || !tb.isInt()) return notAllowed();
        int r = temp(intT);
        emit(name, {r, a, b}, "wrr");
        return r;
    }
    // Matrices allow == and != against a matrix or number, and * or / with a matrix or number. Int
    // operands become float first. For example, 2 * m turns 2 into the constant 2.0 and gives a
    // matrix.
    if (ta.isMatrix() || tb.isMatrix()) {
        if ((op == "==" || op == "!=") && (ta.isMatrix() || ta.isNumeric()) && (tb.isMatrix() || tb.isNumeric())) {
            if (ta.isInt()) a = coerce(a, TypeSpec::of(OIIO::TypeFloat));
            if (tb.isInt()) b = coerce(b, TypeSpec::of(OIIO::TypeFloat));
            int r = temp(intT);
            emit(name, {r, a, b}, "wrr");
            return r;
        }
        if (op != "*" && op != "/") return notAllowed();
        if (!(ta.isMatrix() || ta.isNumeric()) || !(tb.isMatrix() || tb.isNumeric())) return notAllowed();
        if (ta.isInt()) a = coerce(a, TypeSpec::of(OIIO::TypeFloat));
        if (tb.isInt()) b = coerce(b, TypeSpec::of(OIIO::TypeFloat));
        int r = temp(TypeSpec::of(OIIO::TypeMatrix));
        emit(name, {r, a, b}, "wrr");
        return r;
    }
    // scalars and triples
    if (cmp && (op != "==" && op != "!=") && (ta.isTriple() || tb.isTriple())) return notAllowed();
    // Result type: int with int stays int, so 7 / 2 is an int. Two triples of the same type keep
    // it, and mismatched triples give vector. point - point gives vector, point + vector keeps
    // point, and a single triple with a scalar keeps the triple's type. Everything else is float.
    TypeSpec rt;
    if (ta.isInt() && tb.isInt()) rt = intT;
    else if (ta.isTriple() && tb.isTriple()) {
        rt = ta == tb ? ta : TypeSpec::of(OIIO::TypeVector);
        if (op == "-" && ta.elementIs(OIIO::TypePoint) && tb.elementIs(OIIO::TypePoint)) rt = TypeSpec::of(OIIO::TypeVector);
        if (ta.elementIs(OIIO::TypePoint) && !tb.elementIs(OIIO::TypePoint) && !tb.elementIs(OIIO::TypeColor)) rt = ta;
        if (ta.elementIs(OIIO::TypeColor) && tb.elementIs(OIIO::TypeColor)) rt = ta;
    } else if (ta.isTriple()) rt = ta;
    else if (tb.isTriple()) rt = tb;
    else rt = TypeSpec::of(OIIO::TypeFloat);
    // A non-int result converts any int operand to float. For 1 + 0.5, the 1 becomes the constant
    // 1.0.
    if (!rt.isInt()) {
        if (ta.isInt()) a = coerce(a, TypeSpec::of(OIIO::TypeFloat));
        if (tb.isInt()) b = coerce(b, TypeSpec::of(OIIO::TypeFloat));
    }
    // A comparison always yields an int, whatever type its operands computed to.
    int r = temp(cmp ? intT : rt);
    emit(name, {r, a, b}, "wrr");
    return r;
}

int CodeGen::binary(Node* e, const TypeSpec& expected) {
    // Arithmetic hands the type wanted of its result to its operands, so that
    // `c = x * noise(P)` picks the noise that returns c's type.
    const bool arithmetic = e->op == "+" || e->op == "-" || e->op == "*" || e->op == "/";
    // Only + - * / pass expected down, because a comparison's int result says nothing about its
    // operands. An initializer-list operand gets no expectation, so expr reports it.
    auto operand = [&](Node* k) {
        return expr(k, arithmetic && k->kind != NK::InitList ? expected : TypeSpec());
    };
    // Both operands are evaluated before either failure is checked, so errors on both sides are
    // reported.
    int a = operand(e->kid(0));
    int b = operand(e->kid(1));
    if (a < 0 || b < 0) return -1;
    // The position is reset to the operator so the instruction arith emits is tagged with the
    // operator's own line.
    curFile_ = e->file;
    curLine_ = e->line;
    return arith(e->op, a, b, e);
}

int CodeGen::unary(Node* e) {
    int a = expr(e->kid(0));
    if (a < 0) return -1;
    const TypeSpec t = typeOf(a);
    // Unary plus yields its operand itself, with no instruction.
    if (e->op == "+") return a;
    const char* opname = e->op == "-" ? "neg" : e->op == "~" ? "compl" : "not";
    // User overloads named neg, compl or not are tried before the built-in type checks.
    if (int r; userOperator(opname, {a}, e, r)) return r;
    if (t.isArray() || t.isStructBased() || t.isString() || (t.isClosure() && e->op != "!")) {
        diag_.error(e->file, e->line, "can't apply '" + e->op + "' to a " + typeName(t));
        return -1;
    }
    if (e->op == "-") {
        const Symbol& s = ir_.syms[a];
        // A known constant is negated at compile time, slot by slot. Ints go through unsigned
        // subtraction so the most negative int wraps to itself rather than overflowing.
        if (s.kind == SymKind::Const && s.hasValue) {
            ConstValue v = s.value;
            for (auto& x : v.i) x = int(0u - unsigned(x));
            for (auto& x : v.f) x = -x;
            return constant(v);
        }
        int r = temp(t);
        emit("neg", {r, a}, "wr");
        return r;
    }
    if (e->op == "!") {
        int r = temp(TypeSpec::of(OIIO::TypeInt));
        // ! compares the operand with a zero of matching type: int 0 for ints and closures, 0.0
        // for floats, (0, 0, 0) for triples. The result is 1 when the operand equals zero. Any
        // other type, such as a matrix, is an error.
        int zero = t.isInt() || t.isClosure() ? constInt(0) : t.isFloat() ? constFloat(0) : t.isTriple() ? constTriple(t, 0, 0, 0) : -1;
        if (zero < 0) {
            diag_.error(e->file, e->line, "can't apply '!' to a " + typeName(t));
            return -1;
        }
        emit("eq", {r, a, zero}, "wrr");
        return r;
    }
    if (e->op == "~") {
        if (!t.isInt()) {
            diag_.error(e->file, e->line, "can't apply '~' to a " + typeName(t));
            return -1;
        }
        int r = temp(t);
        emit("compl", {r, a}, "wr");
        return r;
    }
    // Any other operator spelling yields -1 without a message.
    return -1;
}

// a && b, a || b: the right side runs only when it decides the result.
int CodeGen::logical(Node* e) {
    // Both sides pass through truthOf and are then normalized to 0 or 1 by comparing with zero, so
    // r always ends as 0 or 1.
    int a = truthOf(expr(e->kid(0)), e);
    if (a < 0) return -1;
    curLine_ = e->line;
    int r = temp(TypeSpec::of(OIIO::TypeInt));
    emit("neq", {r, a, constInt(0)}, "wrr");
    // The jump targets are placeholders, patched once the right side's code exists.
    int op = emit("if", {r}, "r", {0, 0});
    int elseStart = -1;
    // For || the right side is placed as the else block, so it runs only when the left side is
    // false.
    if (e->op == "||") elseStart = here();
    int b = truthOf(expr(e->kid(1)), e);
    if (b < 0) return -1;
    curLine_ = e->line;
    int t = temp(TypeSpec::of(OIIO::TypeInt));
    emit("neq", {t, b, constInt(0)}, "wrr");
    // When the right side runs, its truth value replaces the left side's in r.
    emit("assign", {r, t}, "wr");
    // For && the right side is the true block, and skipping it leaves r at 0. For ||, the true
    // block is empty (from the if to elseStart), so a true left side leaves r at 1.
    if (e->op == "&&") ir_.code[op].jumps = {here(), here()};
    else ir_.code[op].jumps = {elseStart, here()};
    return r;
}

int CodeGen::ternary(Node* e, const TypeSpec& expected) {
    int c = condition(e->kid(0));
    if (c < 0) return -1;
    curLine_ = e->line;
    // The if's targets are patched at the end, once both branches have been emitted.
    int op = emit("if", {c}, "r", {0, 0});
    int a = expr(e->kid(1), expected);
    if (a < 0) return -1;
    // The result temporary takes the then-branch's type, and each branch copies its value into it.
    int r = temp(typeOf(a));
    copyInto(r, a, e);
    int elseStart = here();
    int b = expr(e->kid(2), expected);
    if (b < 0) return -1;
    TypeSpec ta = typeOf(a), tb = typeOf(b);
    if (ta != tb) {
        // Differing branch types must be assignable in at least one direction.
        if (!assignable(ta, tb) && !assignable(tb, ta)) {
            diag_.error(e->file, e->line, "incompatible types in ?: " + typeName(ta) + " and " + typeName(tb));
            return -1;
        }
        // int then with float else, or numeric then with triple else, retypes the result to the
        // else type. c ? 1 : 2.5 thus gives a float.
        if ((ta.isInt() && tb.isFloat()) || (ta.isNumeric() && tb.isTriple())) ir_.syms[r].type = tb;
    }
    copyInto(r, b, e);
    // The then block spans from the if to elseStart, and the else block from there to the current
    // end.
    ir_.code[op].jumps = {elseStart, here()};
    return r;
}

// After an error in an operator, a name or a constructor the expression has
// no type, and a value assigned from it is reported as "unknown"; a failed
// call or index still has the type it was meant to have.
bool CodeGen::leavesTypeUnknown(const Node* e) {
    switch (e->kind) {
    case NK::Binary: case NK::Unary: case NK::Ident: case NK::TypeCtor: case NK::Field: return true;
    default: return false;
    }
}

int CodeGen::assign(Node* e) {
    // lvalue also runs markWritten, so permission errors are reported before the right side is
    // looked at.
    LValue lv = lvalue(e->kid(0));
    if (lv.kind == LValue::None) {
        // Still check the right side for errors.
        if (e->kid(1)->kind != NK::InitList) expr(e->kid(1));
        return -1;
    }
    Node* rhs = e->kid(1);
    std::string dstName = sourceName(lv.sym);
    if (e->op == "=") {
        // An initializer list initializes a whole variable in place, as a declaration would.
        // Elements, fields and components can't take one.
        if (rhs->kind == NK::InitList) {
            if (lv.kind != LValue::Sym) {
                diag_.error(e->file, e->line, "can't assign an initializer list here");
                return -1;
            }
            Declarator d;
            d.name = dstName;
            initVar(lv.sym, rhs, d);
            return lv.sym;
        }
        // The right side gets the target type as its expectation, so calls and initializer lists
        // resolve by it.
        int v = expr(rhs, lv.type);
        // A failure that leaves the type unknown still reaches the "Cannot assign ... = unknown"
        // message below. Other failures have already been reported and return quietly.
        if (v == -1 && !leavesTypeUnknown(rhs)) return -1;
        std::string vtype = v >= 0 ? typeName(typeOf(v)) : "unknown";
        if (v < 0 || !assignableFrom(lv.type, v)) {
            if (lv.type.isStructBased() && v >= 0)
                diag_.error(e->file, e->line, "Cannot assign " + typeName(lv.type) + " " + dstName + " = " + vtype);
            else
                diag_.error(e->file, e->line, "Cannot assign " + typeName(lv.type) + " " + dstName + " = " + vtype);
            return -1;
        }
        // int = float is allowed but warns. For example, int i = 2.5 stores 2.
        if (lv.type.isInt() && typeOf(v).isFloat())
            diag_.warning(e->file, e->line, "Assignment may lose precision: " + typeName(lv.type) + " " + dstName + " = float");
        curLine_ = e->line;
        store(lv, v, e);
        // The assignment's value is the variable for a whole-variable target, and otherwise the
        // stored value.
        return lv.kind == LValue::Sym ? lv.sym : v;
    }
    // Compound assignment strips the trailing '=', so "+=" becomes "+" and "<<=" becomes "<<". The
    // current value is loaded, combined with the right side by arith, checked against the target
    // type, and stored.
    std::string op = e->op.substr(0, e->op.size() - 1);
    int cur = loadLValue(lv);
    int v = expr(rhs, lv.type);
    if (cur < 0 || v < 0) return -1;
    curLine_ = e->line;
    int r = arith(op, cur, v, e);
    if (r < 0) return -1;
    if (!assignable(lv.type, typeOf(r))) {
        diag_.error(e->file, e->line, "Cannot assign " + typeName(lv.type) + " " + dstName + " = " + typeName(typeOf(r)));
        return -1;
    }
    // `x op= y` on a whole variable computes straight into it: `op x x y`.
    if (lv.kind == LValue::Sym && typeOf(r) == lv.type && ir_.syms[r].kind == SymKind::Temp && !ir_.code.empty()) {
        Instr& last = ir_.code.back();
        const char* name = opName(op);
        if (name && last.op == name && !last.args.empty() && last.args[0] == r) {
            last.args[0] = lv.sym;
            return lv.sym;
        }
    }
    store(lv, r, e);
    return lv.kind == LValue::Sym ? lv.sym : r;
}

int CodeGen::incdec(Node* e) {
    LValue lv = lvalue(e->kid(0));
    if (lv.kind == LValue::None) return -1;
    // Only int and float targets can be incremented or decremented.
    if (!lv.type.isInt() && !lv.type.isFloat()) {
        diag_.error(e->file, e->line, "can't apply ++ or -- to a " + typeName(lv.type));
        return -1;
    }
    bool inc = e->kind == NK::PreInc || e->kind == NK::PostInc;
    bool post = e->kind == NK::PostInc || e->kind == NK::PostDec;
    int cur = loadLValue(lv);
    int old = -1;
    // Postfix forms copy the old value out before the update and return that copy. Prefix forms
    // return the updated value.
    if (post) {
        old = temp(lv.type);
        emit("assign", {old, cur}, "wr");
    }
    int one = lv.type.isInt() ? constInt(1) : constFloat(1);
    // A whole variable is updated in place (add x x 1). Elements and components compute into a
    // temporary that is then stored back, so a[i]++ becomes aref, assign, add, aassign.
    int r = lv.kind == LValue::Sym ? lv.sym : temp(lv.type);
    emit(inc ? "add" : "sub", {r, cur, one}, "wrr");
    if (lv.kind != LValue::Sym) store(lv, r, e);
    return post ? old : r;
}

// An array of structs is one array per field, nested structs included, so
// an element is read and written field by field down to the leaves.
void CodeGen::elementRef(int dst, int arr, int index) {
    // Non-struct leaves take one aref. Struct elements recurse through fields paired by position,
    // reusing the same index at every leaf.
    if (!typeOf(dst).isStructBased()) {
        emit("aref", {dst, arr, index}, "wrr");
        return;
    }
    const auto df = ir_.syms[dst].fields, af = ir_.syms[arr].fields;
    for (size_t k = 0; k < df.size() && k < af.size(); ++k) elementRef(df[k], af[k], index);
}

// Mirrors elementRef for writes: each leaf field array receives the matching field of src at
// index.
void CodeGen::elementAssign(int arr, int index, int src) {
    if (!typeOf(src).isStructBased()) {
        emit("aassign", {arr, index, src}, "wrr");
        return;
    }
    const auto af = ir_.syms[arr].fields, sf = ir_.syms[src].fields;
    for (size_t k = 0; k < af.size() && k < sf.size(); ++k) elementAssign(af[k], index, sf[k]);
}

// Resolves a field name through the struct definition, then returns the symbol that the struct
// symbol keeps for that field. An index past the symbol's field list is reported like an unknown
// member.
int CodeGen::fieldSym(int structSym, const std::string& name, Node* where) {
    const TypeSpec& t = typeOf(structSym);
    const StructDef& sd = prog_.structs[t.structid];
    int k = sd.fieldIndex(name);
    if (k < 0 || k >= int(ir_.syms[structSym].fields.size())) {
        diag_.error(where->file, where->line, "struct type '" + sd.name + "' does not have a member '" + name + "'");
        return -1;
    }
    return ir_.syms[structSym].fields[k];
}

namespace {
// Colors use r, g, b and other triples use x, y, z. Any other name gives -1, so c.x on a color is
// an error.
int componentIndex(const TypeSpec& t, const std::string& n) {
    if (t.elementIs(OIIO::TypeColor)) return n == "r" ? 0 : n == "g" ? 1 : n == "b" ? 2 : -1;
    return n == "x" ? 0 : n == "y" ? 1 : n == "z" ? 2 : -1;
}
}  // namespace

int CodeGen::field(Node* e) {
    Node* base = e->kid(0);
    // a[i].f reads element i of the field array a.f
    if (base->kind == NK::Index) {
        int arr = expr(base->kid(0));
        if (arr < 0) return -1;
        if (typeOf(arr).isArray() && typeOf(arr).isStructBased()) {
            int fs = fieldSym(arr, e->op, e);
            int i = expr(base->kid(1));
            if (fs < 0 || i < 0) return -1;
            int r = temp(typeOf(fs).element());
            if (typeOf(r).isStructBased()) {
                elementRef(r, fs, i);
                return r;
            }
            emit("aref", {r, fs, i}, "wrr");
            return r;
        }
    }
    int b = expr(base);
    if (b < 0) return -1;
    const TypeSpec t = typeOf(b);
    // Reading a struct field needs no instruction: the field's own symbol is the value.
    if (t.isStruct()) return fieldSym(b, e->op, e);
    if (t.isTriple()) {
        int k = componentIndex(t, e->op);
        if (k < 0) {
            diag_.error(e->file, e->line, "type '" + typeName(t) + "' does not have a member '" + e->op + "'");
            return -1;
        }
        // A named triple component is read with compref, using a constant index from 0 to 2.
        int r = temp(TypeSpec::of(OIIO::TypeFloat));
        emit("compref", {r, b, constInt(k)}, "wrr");
        return r;
    }
    diag_.error(e->file, e->line, "type '" + typeName(t) + "' does not have a member '" + e->op + "'");
    return -1;
}

int CodeGen::index(Node* e) {
    Node* base = e->kid(0);
    // m[i][j] on a matrix, or on an element of a matrix array
    if (base->kind == NK::Index) {
        // m[i][j] on a matrix reads one element with mxcompref, converting both indices to int.
        // Two indices on an element of a matrix array are reported as an error.
        int m = expr(base->kid(0));
        if (m < 0) return -1;
        if (typeOf(m).isMatrix()) {
            int i = expr(base->kid(1)), j = expr(e->kid(1));
            if (i < 0 || j < 0) return -1;
            int r = temp(TypeSpec::of(OIIO::TypeFloat));
            emit("mxcompref", {r, m, coerce(i, TypeSpec::of(OIIO::TypeInt)), coerce(j, TypeSpec::of(OIIO::TypeInt))}, "wrrr");
            return r;
        }
        if (typeOf(m).isArray() && typeOf(m).element().isMatrix()) {
            diag_.error(e->file, e->line, "indexing into non-array or non-component type");
            return -1;
        }
    }
    int b = expr(base);
    if (b < 0) return -1;
    int i = expr(e->kid(1));
    if (i < 0) return -1;
    const TypeSpec t = typeOf(b);
    // The index must already be an int; a float index such as a[1.0] is rejected, not converted.
    if (!typeOf(i).isInt()) {
        diag_.error(e->file, e->line, "array index must be an integer");
        return -1;
    }
    if (t.isArray()) {
        TypeSpec et = t.element();
        int r = temp(et);
        // Elements of struct arrays are gathered field by field into a struct temporary.
        if (et.isStructBased()) {
            elementRef(r, b, i);
            return r;
        }
        emit("aref", {r, b, i}, "wrr");
        return r;
    }
    // A triple indexed at runtime reads its component with compref.
    if (t.isTriple()) {
        int r = temp(TypeSpec::of(OIIO::TypeFloat));
        emit("compref", {r, b, i}, "wrr");
        return r;
    }
    // A matrix takes no single index.
    if (t.isMatrix()) {
        diag_.error(e->file, e->line, "indexing into non-array or non-component type");
        return -1;
    }
    diag_.error(e->file, e->line, "indexing into non-array or non-component type");
    return -1;
}

// Targets other than names, fields and indexing are still evaluated, so errors inside them are
// reported, and then rejected as not assignable.
CodeGen::LValue CodeGen::lvalue(Node* e, bool) {
    switch (e->kind) {
    case NK::Ident: return lvalueVariable(e);
    case NK::Field: return lvalueField(e);
    case NK::Index: return lvalueIndex(e);
    default:
        expr(e);
        diag_.error(e->file, e->line, "Can't assign to that kind of expression");
        return LValue();
    }
}

CodeGen::LValue CodeGen::lvalueVariable(Node* e) {
    LValue lv;
    int s = lookupVar(e->op);
    if (s < 0) s = global(e->op);
    // An unresolved name is evaluated only to produce the usual undeclared-name error. The LValue
    // returned stays None.
    if (s < 0) {
        expr(e);
        return lv;
    }
    markWritten(s, e);
    lv.kind = LValue::Sym;
    lv.sym = s;
    lv.type = typeOf(s);
    return lv;
}

// base.name: a struct field (of a variable or of an array element) or a
// named component of a triple.
CodeGen::LValue CodeGen::lvalueField(Node* e) {
    LValue lv;
    Node* base = e->kid(0);
    if (base->kind == NK::Index) {
        LValue arr = lvalue(base->kid(0));
        if (arr.kind == LValue::None) return lv;
        // For a[i].f on an array of structs, the target becomes element i of the field array a.f,
        // of that field's element type.
        if (arr.kind == LValue::Sym && arr.type.isArray() && arr.type.isStructBased()) {
            int fs = fieldSym(arr.sym, e->op, e);
            int i = expr(base->kid(1));
            if (fs < 0 || i < 0) return lv;
            lv.kind = LValue::Elem;
            lv.sym = fs;
            lv.i1 = i;
            lv.type = typeOf(fs).element();
            return lv;
        }
    }
    LValue b = lvalue(base);
    if (b.kind == LValue::None) return lv;
    // A field of a struct variable is itself a whole variable: its field symbol.
    if (b.type.isStruct() && b.kind == LValue::Sym) {
        int fs = fieldSym(b.sym, e->op, e);
        if (fs < 0) return lv;
        lv.kind = LValue::Sym;
        lv.sym = fs;
        lv.type = typeOf(fs);
        return lv;
    }
    // A field of an element of a struct array keeps the element's index and switches to that
    // field's array.
    if (b.type.isStruct() && b.kind == LValue::Elem) {
        // a[i].f is element i of the field array a.f
        int fs = fieldSym(b.sym, e->op, e);
        if (fs < 0) return lv;
        lv = b;
        lv.sym = fs;
        lv.type = typeOf(fs).element();
        return lv;
    }
    if (b.type.isTriple()) return lvalueNamedComponent(e, b);
    diag_.error(e->file, e->line, "type '" + typeName(b.type) + "' does not have a member '" + e->op + "'");
    return lv;
}

// t.x (or .r, ...) of a triple variable or array element.
CodeGen::LValue CodeGen::lvalueNamedComponent(Node* e, const LValue& b) {
    // A component name turns a whole triple into Comp, with i1 set to a constant 0 to 2. For an
    // array element it gives ElemComp, which keeps i1 as the array index and puts the component in
    // i2.
    int k = componentIndex(b.type, e->op);
    if (k < 0) {
        diag_.error(e->file, e->line, "type '" + typeName(b.type) + "' does not have a member '" + e->op + "'");
        return LValue();
    }
    LValue lv = b;
    if (b.kind == LValue::Sym) {
        lv.kind = LValue::Comp;
        lv.i1 = constInt(k);
    } else if (b.kind == LValue::Elem) {
        lv.kind = LValue::ElemComp;
        lv.i2 = constInt(k);
    } else {
        diag_.error(e->file, e->line, "can't assign to that");
        return LValue();
    }
    lv.type = TypeSpec::of(OIIO::TypeFloat);
    return lv;
}

// base[i]: an array element, a triple's component, or a matrix row and then
// its element (m[i][j] arrives as two nested indexings).
CodeGen::LValue CodeGen::lvalueIndex(Node* e) {
    LValue b = lvalue(e->kid(0));
    if (b.kind == LValue::None) return LValue();
    int i = expr(e->kid(1));
    if (i < 0) return LValue();
    if (!typeOf(i).isInt()) {
        diag_.error(e->file, e->line, "array index must be an integer");
        return LValue();
    }
    LValue lv = indexedLValue(b, i);
    if (lv.kind == LValue::None)
        diag_.error(e->file, e->line, "indexing into non-array or non-component type");
    return lv;
}

// Each indexing step refines the target's kind, filling i1, i2 and i3 in turn. The checks treat a
// negative slot as not yet filled. m[1][2] goes Sym, then Mx with i1 = 1, then i2 = 2.
// arr[k][1][2] goes Elem with i1 = k, then ElemMx with i2 = 1, then i3 = 2. A matrix row has no
// type of its own, so it stays unknown until the second index arrives.
CodeGen::LValue CodeGen::indexedLValue(const LValue& b, int i) {
    LValue lv = b;
    if (b.kind == LValue::Sym && b.type.isArray()) {
        lv.kind = LValue::Elem;
        lv.i1 = i;
        lv.type = b.type.element();
    } else if (b.kind == LValue::Sym && b.type.isTriple()) {
        lv.kind = LValue::Comp;
        lv.i1 = i;
        lv.type = TypeSpec::of(OIIO::TypeFloat);
    } else if (b.kind == LValue::Elem && b.type.isTriple()) {
        lv.kind = LValue::ElemComp;
        lv.i2 = i;
        lv.type = TypeSpec::of(OIIO::TypeFloat);
    } else if (b.kind == LValue::Elem && b.type.isMatrix()) {
        lv.kind = LValue::ElemMx;
        lv.i2 = i;
        lv.type = TypeSpec();
    } else if (b.kind == LValue::ElemMx && b.i3 < 0) {
        lv.i3 = i;
        lv.type = TypeSpec::of(OIIO::TypeFloat);
    } else if (b.kind == LValue::Sym && b.type.isMatrix()) {
        // first index of m[i][j]; the caller's second Index completes it
        lv.kind = LValue::Mx;
        lv.i1 = i;
        lv.type = TypeSpec();
    } else if (b.kind == LValue::Mx && b.i2 < 0) {
        lv.i2 = i;
        lv.type = TypeSpec::of(OIIO::TypeFloat);
    } else {
        // Any other combination, such as an index on a float, can't be assigned through and yields
        // None.
        return LValue();
    }
    return lv;
}

// Reads the current value of a target. Component and matrix-element reads of an array element
// first fetch the whole element into a temporary.
int CodeGen::loadLValue(const LValue& lv) {
    switch (lv.kind) {
    case LValue::Sym: return lv.sym;
    case LValue::Comp: {
        int r = temp(lv.type);
        emit("compref", {r, lv.sym, lv.i1}, "wrr");
        return r;
    }
    case LValue::Elem: {
        int r = temp(lv.type);
        emit("aref", {r, lv.sym, lv.i1}, "wrr");
        return r;
    }
    case LValue::ElemComp: {
        // The element is fetched as the array's element type, then its component is read.
        int t = temp(typeOf(lv.sym).element());
        emit("aref", {t, lv.sym, lv.i1}, "wrr");
        int r = temp(lv.type);
        emit("compref", {r, t, lv.i2}, "wrr");
        return r;
    }
    case LValue::ElemMx: {
        int t = temp(TypeSpec::of(OIIO::TypeMatrix));
        emit("aref", {t, lv.sym, lv.i1}, "wrr");
        int r = temp(TypeSpec::of(OIIO::TypeFloat));
        emit("mxcompref", {r, t, lv.i2, lv.i3}, "wrrr");
        return r;
    }
    case LValue::Mx: {
        int r = temp(TypeSpec::of(OIIO::TypeFloat));
        emit("mxcompref", {r, lv.sym, lv.i1, lv.i2}, "wrrr");
        return r;
    }
    default: return -1;
    }
}

// Writes src into the target. Components and matrix elements of an array element are read,
// modified in a temporary and written back as a whole element. Component and matrix-element stores
// coerce src to float, so storing 1 into c.r stores 1.0.
void CodeGen::store(const LValue& lv, int src, Node* where) {
    TypeSpec fT = TypeSpec::of(OIIO::TypeFloat);
    switch (lv.kind) {
    case LValue::Sym: copyInto(lv.sym, src, where); break;
    case LValue::Comp: emit("compassign", {lv.sym, lv.i1, coerce(src, fT)}, "wrr"); break;
    case LValue::Elem:
        if (lv.type.isStructBased()) {
            elementAssign(lv.sym, lv.i1, src);
            break;
        }
        emit("aassign", {lv.sym, lv.i1, src}, "wrr");
        break;
    case LValue::ElemComp: {
        int t = temp(typeOf(lv.sym).element());
        emit("aref", {t, lv.sym, lv.i1}, "wrr");
        emit("compassign", {t, lv.i2, coerce(src, fT)}, "wrr");
        emit("aassign", {lv.sym, lv.i1, t}, "wrr");
        break;
    }
    case LValue::ElemMx: {
        // A matrix target with only its row index, as in a[k][i] = x on a matrix array, is
        // reported instead of stored.
        if (lv.i3 < 0) {
            diag_.error(where->file, where->line, "matrix elements need two indices");
            break;
        }
        int t = temp(TypeSpec::of(OIIO::TypeMatrix));
        emit("aref", {t, lv.sym, lv.i1}, "wrr");
        emit("mxcompassign", {t, lv.i2, lv.i3, coerce(src, fT)}, "wrrr");
        emit("aassign", {lv.sym, lv.i1, t}, "wrr");
        break;
    }
    case LValue::Mx:
        // Likewise m[i] = x on a matrix variable stops at the row and is reported.
        if (lv.i2 < 0) {
            diag_.error(where->file, where->line, "matrix elements need two indices");
            break;
        }
        emit("mxcompassign", {lv.sym, lv.i1, lv.i2, coerce(src, fT)}, "wrrr");
        break;
    default: break;
    }
}

// A cast is generated as a constructor call. A temporary constructor node borrows the operand
// subtree and moves it back afterwards, so e keeps its child once code has been generated.
int CodeGen::cast(Node* e) {
    Node tmp(NK::TypeCtor, e->file, e->line);
    tmp.type = e->type;
    tmp.kids.push_back(std::move(e->kids[0]));
    int r = typeCtor(&tmp);
    e->kids[0] = std::move(tmp.kids[0]);
    return r;
}

int CodeGen::typeCtor(Node* e) {
    const TypeSpec t = e->type;
    ConstValue cv;
    // When constNode can evaluate the whole constructor to the requested type, it becomes one
    // constant and no arguments are generated.
    if (constNode(e, cv) && cv.type == t) return constant(cv);
    std::vector<int> a;
    for (auto& k : e->kids) {
        // A single argument is converted, so a call in it may resolve by that type.
        int v = expr(k.get(), e->kids.size() == 1 ? t : TypeSpec());
        if (v < 0) return -1;
        a.push_back(v);
    }
    curLine_ = e->line;
    // The failure message lists each argument's type, for example "Cannot construct float
    // (string)".
    auto fail = [&]() {
        std::string s = "Cannot construct " + typeName(t) + " (";
        for (size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + typeName(typeOf(a[i]));
        diag_.error(e->file, e->line, s + ")");
        return -1;
    };
    TypeSpec fT = TypeSpec::of(OIIO::TypeFloat);
    auto isScalar = [&](int v) { return typeOf(v).isNumeric(); };
    if (t.isTriple()) {
        std::string op = t.str();
        // A single numeric or triple argument converts by assignment, so color(0.5) fills all
        // three components.
        if (a.size() == 1 && (isScalar(a[0]) || typeOf(a[0]).isTriple())) {
            int r = temp(t);
            emit("assign", {r, a[0]}, "wr");
            return r;
        }
        // Three numbers become floats and feed an instruction named after the type's string form.
        if (a.size() == 3 && isScalar(a[0]) && isScalar(a[1]) && isScalar(a[2])) {
            int r = temp(t);
            emit(op, {r, coerce(a[0], fT), coerce(a[1], fT), coerce(a[2], fT)}, "wrrr");
            return r;
        }
        // A leading space name plus three numbers is passed through, with the numbers made float.
        if (a.size() == 4 && typeOf(a[0]).isString() && isScalar(a[1]) && isScalar(a[2]) && isScalar(a[3])) {
            int r = temp(t);
            emit(op, {r, a[0], coerce(a[1], fT), coerce(a[2], fT), coerce(a[3], fT)}, "wrrrr");
            return r;
        }
        if (a.size() == 2 && typeOf(a[0]).isString() && (typeOf(a[1]).isTriple() || isScalar(a[1]))) {
            // color("space", c) and friends convert from the named space.
            int r = temp(t);
            // Colors convert from the named space to "rgb". Points, vectors and normals use
            // transform, transformv or transformn from the named space to "common".
            if (t.elementIs(OIIO::TypeColor)) {
                emit("transformc", {r, a[0], constString("rgb"), coerce(a[1], TypeSpec::of(OIIO::TypeColor))}, "wrrr");
            } else {
                const char* top = t.elementIs(OIIO::TypePoint) ? "transform" : t.elementIs(OIIO::TypeVector) ? "transformv" : "transformn";
                emit(top, {r, a[0], constString("common"), coerce(a[1], t)}, "wrrr");
            }
            return r;
        }
        return fail();
    }
    if (t.isMatrix()) {
        bool allScalar = true;
        for (size_t i = 0; i < a.size(); ++i) allScalar &= isScalar(a[i]);
        int r = temp(t);
        // One number builds a matrix from that scalar, and one matrix is copied.
        if (a.size() == 1 && isScalar(a[0])) {
            emit("matrix", {r, coerce(a[0], fT)}, "wr");
            return r;
        }
        if (a.size() == 1 && typeOf(a[0]).isMatrix()) {
            emit("assign", {r, a[0]}, "wr");
            return r;
        }
        // Sixteen numbers give the elements, each converted to float.
        if (a.size() == 16 && allScalar) {
            std::vector<int> args{r};
            for (int v : a) args.push_back(coerce(v, fT));
            emit("matrix", args, "wrrrrrrrrrrrrrrrr");
            return r;
        }
        // One or two space names are passed through as strings.
        if ((a.size() == 1 || a.size() == 2) && typeOf(a[0]).isString() && (a.size() == 1 || typeOf(a[1]).isString())) {
            std::vector<int> args{r};
            args.insert(args.end(), a.begin(), a.end());
            emit("matrix", args, a.size() == 1 ? "wr" : "wrr");
            return r;
        }
        // A space name followed by sixteen numbers. Any non-number among them fails the whole
        // constructor.
        if (a.size() == 17 && typeOf(a[0]).isString()) {
            std::vector<int> args{r, a[0]};
            for (size_t i = 1; i < a.size(); ++i) {
                if (!isScalar(a[i])) return fail();
                args.push_back(coerce(a[i], fT));
            }
            emit("matrix", args, "wrrrrrrrrrrrrrrrrr");
            return r;
        }
        if (a.size() == 2 && typeOf(a[0]).isString() && isScalar(a[1])) {
            // matrix("space", f): f times the identity, in the named space
            emit("matrix", {r, a[0], coerce(a[1], fT)}, "wrr");
            return r;
        }
        // A space name with a matrix passes both straight to the matrix instruction.
        if (a.size() == 2 && typeOf(a[0]).isString() && typeOf(a[1]).isMatrix()) {
            emit("matrix", {r, a[0], a[1]}, "wrr");
            return r;
        }
        return fail();
    }
    // int and float convert from one number. If the type already matches, the argument itself is
    // returned with no temporary.
    if ((t.isFloat() || t.isInt()) && a.size() == 1 && isScalar(a[0])) {
        if (typeOf(a[0]) == t) return a[0];
        int r = temp(t);
        emit("assign", {r, a[0]}, "wr");
        return r;
    }
    // string(s) is the argument itself. Every other combination fails.
    if (t.isString() && a.size() == 1 && typeOf(a[0]).isString()) return a[0];
    return fail();
}

}  // namespace zosl::oslc
