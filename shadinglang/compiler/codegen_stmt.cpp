// Statements: declarations, control flow, returns.
#include "shadinglang/compiler/codegen.h"
#include "shadinglang/compiler/diagnostics.h"

namespace zosl::oslc {

// Records the statement's position first, so every instruction emitted for it and any diagnostic
// raised inside carries that file and line. A null statement, such as an absent else branch, emits
// nothing.
void CodeGen::statement(Node* s) {
    if (!s) return;
    curFile_ = s->file;
    curLine_ = s->line;
    switch (s->kind) {
    // A nested braced block opens its own scope, so names declared inside it vanish at its closing
    // brace.
    case NK::Block: block(s, true); break;
    case NK::ExprStmt: expr(s->kid(0)); break;
    case NK::VarDecl: varDecl(s); break;
    case NK::If: ifStmt(s); break;
    case NK::For:
    case NK::While:
    case NK::DoWhile: loop(s); break;
    case NK::Break:
    case NK::Continue:
        // loopDepth_ is raised only while loop() generates a loop body, so zero means there is no
        // enclosing loop. The error is reported and no instruction is emitted.
        if (loopDepth_ == 0) {
            diag_.error(s->file, s->line, std::string(s->kind == NK::Break ? "break" : "continue") + " statement not within a loop");
            break;
        }
        emit(s->kind == NK::Break ? "break" : "continue", {}, "");
        break;
    case NK::Return: returnStmt(s); break;
    case NK::Function: {
        // A function declared inside another is callable from there on.
        auto& list = funcs_[s->op];
        bool known = false;
        // Overloads under one name are compared by node identity, so visiting the same declaration
        // again adds no second entry.
        for (auto& f : list) known |= f.node == s;
        if (!known) {
            FuncDef f;
            f.node = s;
            // Nested definitions are numbered from kNestedOrder upward in the order they are met.
            // enclosing takes the scope stack as it stands here, which holds the names visible at
            // the declaration.
            f.order = kNestedOrder + nestedCount_++;
            f.enclosing = scopes_;
            list.push_back(f);
            // The name is also pushed on nestedFuncs_ so that endNestedFunctions can drop this
            // entry when the enclosing block closes.
            nestedFuncs_.push_back(s->op);
        }
        break;
    }
    default: break;
    }
}

void CodeGen::block(Node* b, bool newScope) {
    if (!b) return;
    if (newScope) {
        pushScope();
        ++scopeCounter_;
    }
    // Remembers how many nested functions existed before the block, so that only those declared
    // inside it are retired. With newScope false the block shares the caller's scope and keeps its
    // nested functions.
    size_t mark = nestedFuncs_.size();
    for (auto& k : b->kids) statement(k.get());
    if (newScope) {
        popScope();
        endNestedFunctions(mark);
    }
}

// Functions declared inside a body go out of scope with it.
void CodeGen::endNestedFunctions(size_t mark) {
    // Works in reverse order of declaration. statement() appends to the back of each overload
    // list, so popping the back of the list removes the entry this block added.
    while (nestedFuncs_.size() > mark) {
        funcs_[nestedFuncs_.back()].pop_back();
        nestedFuncs_.pop_back();
    }
}

void CodeGen::varDecl(Node* s) {
    // Each declarator in one declaration, such as int a = 1, b;, is handled on its own. An error
    // skips only that declarator, which is then left unbound.
    for (auto& d : s->decls) {
        curFile_ = d.file;
        curLine_ = d.line;
        // Only the innermost scope is checked, so a name from an outer scope may be shadowed.
        if (scopes_.back().count(d.name)) {
            diag_.error(d.file, d.line, "'" + d.name + "' already declared in this scope");
            continue;
        }
        if (d.type.isVoid()) {
            diag_.error(d.file, d.line, "'" + d.name + "' can't be declared void");
            continue;
        }
        // A negative arraylen marks an unsized array such as float a[].
        if (d.type.simple.arraylen < 0 && !d.init) {
            diag_.error(d.file, d.line, "unsized array '" + d.name + "' requires an initializer");
            continue;
        }
        TypeSpec t = d.type;
        // The length comes from a braced list: {1, 2, 3} gives 3, and an empty list still gives 1.
        // A non-list initializer leaves the length negative.
        if (t.simple.arraylen < 0 && d.init && d.init->kind == NK::InitList) t.simple.arraylen = int(std::max<size_t>(1, d.init->kids.size()));
        int sym = makeVar(localName(d.name), SymKind::Local, t, d.file, d.line);
        if (d.init) initVar(sym, d.init.get(), d);
        // The name is bound only after its initializer is generated, so inside the initializer the
        // name still resolves through lookupVar to any outer symbol of the same name.
        scopes_.back()[d.name] = sym;
    }
}

// Initialises a variable (or a parameter, in its init code) from an expression
// or a braced list.
bool CodeGen::initVar(int sym, Node* init, const Declarator& d) {
    // Returns false after a reported error so that callers, such as struct field recursion, can
    // stop. Errors on single array elements are reported but still return true.
    const TypeSpec t = typeOf(sym);
    curFile_ = init->file;
    curLine_ = init->line;
    if (init->kind == NK::InitList) {
        // An empty list outside parameters was reported by the parser.
        if (init->kids.empty()) return true;
        if (t.isArray()) {
            // The count is checked only when the length is known. A list may be shorter than the
            // array; then only the listed elements are stored.
            if (t.simple.arraylen > 0 && int(init->kids.size()) > t.simple.arraylen) {
                diag_.error(init->file, init->line, "Too many initializers for a '" + typeName(t) + "'");
                return false;
            }
            TypeSpec et = t.element();
            ConstValue cv;
            // Folding is tried only when the list fills the array exactly and the elements are
            // neither structs nor closures. Any other list falls through to per-element stores.
            if (!et.isStructBased() && !et.closure && t.simple.arraylen == int(init->kids.size()) && foldConstant(init, t, cv)) {
                // A list of constants is one constant array.
                emit("assign", {sym, constant(cv)}, "wr");
                return true;
            }
            if (et.isStructBased()) {
                const auto fields = ir_.syms[sym].fields;
                for (size_t k = 0; k < init->kids.size(); ++k) {
                    int v = expr(init->kid(k), et);
                    if (v < 0) continue;
                    // Struct elements must match the element type exactly. No coercion is applied,
                    // unlike the plain element loop below.
                    if (typeOf(v) != et) {
                        diag_.error(init->file, init->line, "Cannot initialize " + typeName(et) + " with " + typeName(typeOf(v)));
                        continue;
                    }
                    elementAssign(sym, constInt(int(k)), v);
                }
                return true;
            }
            for (size_t k = 0; k < init->kids.size(); ++k) {
                int v = expr(init->kid(k), et);
                if (v < 0) continue;
                if (!assignable(et, typeOf(v))) {
                    diag_.error(init->file, init->line, "Cannot initialize " + typeName(et) + " " + d.name + "[" + std::to_string(k) + "] = " + typeName(typeOf(v)));
                    continue;
                }
                // Each value is converted to the element type before the indexed store. For
                // example, an int 2 placed in a float array is coerced to float first.
                emit("aassign", {sym, constInt(int(k)), coerce(v, et)}, "wrr");
            }
            return true;
        }
        if (t.isStruct()) {
            const StructDef& sd = prog_.structs[t.structid];
            const auto fields = ir_.syms[sym].fields;
            // A shorter list is accepted; fields past the list get no initializer here.
            if (init->kids.size() > fields.size()) {
                diag_.error(init->file, init->line, "Too many initializers for struct '" + sd.name + "'");
                return false;
            }
            for (size_t k = 0; k < init->kids.size(); ++k) {
                Declarator fd;
                // Each field recurses with its own field symbol. A name such as "c.r" is used only
                // in messages.
                fd.name = d.name + "." + sd.fields[k].name;
                if (!initVar(fields[k], init->kid(k), fd)) return false;
            }
            return true;
        }
        // A three-element list for a triple type builds it from floats. For example, color c = {1,
        // 0, 0} coerces each component and emits one op named after the type.
        if (t.isTriple() && init->kids.size() == 3) {
            std::vector<int> a;
            for (auto& k : init->kids) {
                int v = expr(k.get(), TypeSpec::of(OIIO::TypeFloat));
                if (v < 0) return false;
                a.push_back(coerce(v, TypeSpec::of(OIIO::TypeFloat)));
            }
            emit(t.str(), {sym, a[0], a[1], a[2]}, "wrrr");
            return true;
        }
        // A one-element list {x} is handled exactly like x.
        if (init->kids.size() == 1) return initVar(sym, init->kid(0), d);
        bool nested = false;
        for (auto& k : init->kids) nested |= k->kind == NK::InitList;
        if (!nested && !t.isClosureBased() && !t.isStructBased()) {
            // A braced list for a single value reads as a constructor call:
            // {"common", 1, 2, 3} builds a point in a named space.
            Node ctor(NK::TypeCtor, init->file, init->line);
            ctor.type = t;
            // The temporary constructor node borrows the list's children by swapping, and swaps
            // them back after typeCtor. This leaves the syntax tree as it was, whether or not
            // construction succeeded.
            ctor.kids.swap(init->kids);
            int v = typeCtor(&ctor);
            init->kids.swap(ctor.kids);
            if (v < 0) return false;
            copyInto(sym, v, init);
            return true;
        }
        std::string s = "Cannot construct " + typeName(t) + " (";
        for (size_t k = 0; k < init->kids.size(); ++k) {
            // Builds the message from each element's type. Nested lists are shown as
            // "initializer-list".
            int v = init->kid(k)->kind == NK::InitList ? -1 : expr(init->kid(k));
            s += (k ? ", " : "") + (v >= 0 ? typeName(typeOf(v)) : std::string("initializer-list"));
        }
        diag_.error(init->file, init->line, s + ")");
        return false;
    }
    int v = expr(init, t);
    // A struct is "initialized"; anything else reads as an assignment. A value
    // whose type could not be found (an error was given) is "unknown".
    auto mismatch = [&](const std::string& what) {
        diag_.error(init->file, init->line, std::string(t.isStructBased() ? "Cannot initialize " : "Cannot assign ") +
                                                typeName(t) + " " + d.name + " = " + what);
        return false;
    };
    // -1 means the expression failed. A mismatch is reported only when leavesTypeUnknown holds for
    // the initializer. Any other negative result is treated as a void value.
    if (v == -1) return leavesTypeUnknown(init) ? mismatch("unknown") : false;
    if (v < 0) return mismatch("void");
    const TypeSpec vt = typeOf(v);
    if (!assignableFrom(t, v)) return mismatch(typeName(vt));
    // Precision loss from float to int is only a warning; the copy still happens.
    if (t.isInt() && vt.isFloat())
        diag_.warning(init->file, init->line, "Assignment may lose precision: " + typeName(t) + " " + d.name + " = " + typeName(vt));
    copyInto(sym, v, init);
    return true;
}

int CodeGen::truthOf(int v, Node* where) {
    // Ints pass through unchanged. Other types are compared with their zero value: 0.0, (0,0,0),
    // or an empty string. A failed value stays negative.
    if (v < 0) return v;
    const TypeSpec& t = typeOf(v);
    if (t.isInt()) return v;
    int r = temp(TypeSpec::of(OIIO::TypeInt));
    if (t.isFloat()) emit("neq", {r, v, constFloat(0)}, "wrr");
    else if (t.isTriple()) emit("neq", {r, v, constTriple(t, 0, 0, 0)}, "wrr");
    else if (t.isString()) emit("neq", {r, v, constString("")}, "wrr");
    else if (t.isClosure()) {
        // A closure is true when it is not empty.
        emit("neq", {r, v, constInt(0)}, "wrr");
    } else {
        diag_.error(where->file, where->line, "cannot use a " + typeName(t) + " as a condition");
        return -1;
    }
    return r;
}

int CodeGen::condition(Node* e) { return truthOf(expr(e), e); }

void CodeGen::ifStmt(Node* s) {
    int c = condition(s->kid(0));
    // Position is reset because generating the condition may have moved it to inner expressions.
    curLine_ = s->line;
    curFile_ = s->file;
    // A failed condition is replaced by constant 0 so generation can continue. The jump slots are
    // patched once both branches are laid out. For example, with the op at 10, a then-branch at
    // 11–14 and an else-branch at 15–17, jumps become {15, 18}.
    int op = emit("if", {c < 0 ? constInt(0) : c}, "r", {0, 0});
    statement(s->kid(1));
    int elseStart = here();
    if (s->kid(2)) statement(s->kid(2));
    ir_.code[op].jumps = {elseStart, here()};
}

// [op][init][condition][body][step]: the op lists where each part starts.
void CodeGen::loop(Node* s) {
    // The scope holds a for-init variable, so it is gone once the loop ends.
    pushScope();
    ++scopeCounter_;
    const char* opname = s->kind == NK::For ? "for" : s->kind == NK::While ? "while" : "dowhile";
    // The argument is a placeholder that is replaced once the condition symbol is known.
    int op = emit(opname, {constInt(1)}, "r", {0, 0, 0, 0});
    if (s->kind == NK::For) statement(s->kid(0));
    int condStart = here();
    curLine_ = s->line;
    // A missing condition, as in for (;;), becomes constant 1. For while and dowhile nothing
    // precedes it, so condStart is op + 1.
    int c = s->kid(1) ? condition(s->kid(1)) : constInt(1);
    int bodyStart = here();
    // The depth is raised only around the body, so a break in the condition or the step is
    // rejected.
    ++loopDepth_;
    statement(s->kid(3));
    --loopDepth_;
    int stepStart = here();
    if (s->kid(2)) {
        curLine_ = s->line;
        expr(s->kid(2));
    }
    ir_.code[op].args[0] = c < 0 ? constInt(0) : c;
    // For example, with the op at 20, init at 21–22, condition at 23–24, body at 25–29 and step at
    // 30, jumps become {23, 25, 30, 31}.
    ir_.code[op].jumps = {condStart, bodyStart, stepStart, here()};
    popScope();
}

void CodeGen::returnStmt(Node* s) {
    // With no inlined call in progress, the return belongs to the shader body.
    if (inline_.empty()) {
        // Returning from the shader body ends the shader.
        if (s->kid(0)) diag_.error(s->file, s->line, "shader body can't return a value");
        emit("exit", {}, "");
        return;
    }
    // sig below is used only in messages, and is empty when the context has no function.
    const InlineCtx ctx = inline_.back();  // a copy: nested calls grow inline_
    Node* fn = ctx.fn ? ctx.fn->node : nullptr;
    std::string sig = fn ? typeName(fn->type) + " " + fn->op + "()" : "";
    if (Node* e = s->kid(0)) {
        if (ctx.rettype.isVoid()) {
            diag_.error(s->file, s->line, "Cannot return a value from a void function");
        } else if (e->kind == NK::InitList) {
            // The list is stored only when a result symbol exists. A failed initVar adds a
            // return-type error on top of its own messages.
            if (ctx.result >= 0) {
                Declarator d;
                d.name = "return";
                if (!initVar(ctx.result, e, d))
                    diag_.error(s->file, s->line, "Cannot return a 'unknown' from '" + sig + "'");
            }
        } else {
            int v = expr(e, ctx.rettype);
            if (ctx.rettype.isUnknown()) {
                // the declaration's error was reported already
            } else if (v == -1 || (v >= 0 && !assignable(ctx.rettype, typeOf(v)))) {
                std::string got = v >= 0 ? typeName(typeOf(v)) : "unknown";
                diag_.error(s->file, s->line, "Cannot return a '" + got + "' from '" + sig + "'");
            } else if (v >= 0 && ctx.result >= 0) {
                copyInto(ctx.result, v, e);
            }
        }
    } else if (!ctx.rettype.isVoid()) {
        diag_.error(s->file, s->line, "Function '" + sig + "' must return a value");
    }
    curLine_ = s->line;
    // No jump is emitted for the body's final statement, because control reaches the end there
    // anyway.
    if (s != ctx.lastStmt) emit("return", {}, "");
}

}  // namespace zosl::oslc
