/*
 * Recursive-descent parser that turns the token list into a Program of struct definitions, shader
 * definitions and functions with their bodies. A syntax error is reported through Diagnostics and
 * thrown as SyntaxError. program and block catch it and skip to a declaration or statement
 * boundary, so one error doesn't end parsing; they stop once Diagnostics reports too many errors.
 * Expressions descend through expr, assignExpr, ternary, precedence-climbing binary, unary,
 * postfix and primary, with DepthGuard counting the tree's height against a fixed limit. A struct
 * name acts as a type as soon as its declaration begins, and functions from the given header file
 * are flagged.
 */
#include "shadinglang/compiler/parser.h"

#include <cstring>

#include "shadinglang/compiler/diagnostics.h"

namespace zosl::oslc {

namespace {

// Thrown by fail after the error is reported, to unwind to the nearest recovery point.
struct SyntaxError {};

class Parser {
public:
    // hdr is the file index whose functions are marked as built-in header declarations.
    Parser(const std::vector<Token>& t, Program& p, Diagnostics& d, int hdr) : toks_(t), prog_(p), diag_(d), hdr_(hdr) {}
    // Incremented by every fail; parse succeeds only when this stays zero, even if parsing
    // recovered from each error.
    int syntaxErrors = 0;

    // Every later pass (folding, code generation, freeing the tree) walks the
    // syntax tree recursively, so the tree's height is bounded here: absurdly
    // nested input is an error, not a stack overflow. Recursion in the parser
    // counts one level per call; operators chained in a loop (a + b + c,
    // a[i][j], a, b, c) nest the tree as deeply and count one level per link.
    struct DepthGuard {
        Parser& p;
        int levels = 0;
        // The one-argument form counts its own level right away. The (parser, int) form starts at
        // zero and adds a level on each deeper() call, for loops.
        explicit DepthGuard(Parser& parser) : p(parser) { deeper(); }
        DepthGuard(Parser& parser, int) : p(parser) {}
        // Gives back all of its levels on scope exit, including when fail throws through it.
        ~DepthGuard() { p.depth_ -= levels; }
        void deeper() {
            ++levels;
            // fail throws, so going past the limit unwinds parsing and each guard restores the
            // depth as it goes.
            if (++p.depth_ > kMaxDepth) p.fail("nesting too deep");
        }
    };
    // Deep enough for hundreds of else-if branches, shallow enough that the
    // passes stay well inside a thread's stack.
    static constexpr int kMaxDepth = 1000;
    int depth_ = 0;
    // Set only while shader parameters are parsed, the one place an empty "{ }" initializer is
    // accepted.
    bool inShaderParam_ = false;
    // Saved and restored around nested function bodies, so empty-list lines attach to the
    // innermost function.
    Node* function_ = nullptr;  // the function whose body is being parsed

    void program() {
        while (!at(Tok::End)) {
            // If a declaration and its recovery consumed nothing, one token is skipped so the loop
            // always moves forward.
            size_t before = pos_;
            try {
                topLevel();
            } catch (SyntaxError&) {
                recoverTopLevel();
            }
            if (pos_ == before) ++pos_;
            if (diag_.tooManyErrors()) break;
        }
    }

private:
    const std::vector<Token>& toks_;
    Program& prog_;
    Diagnostics& diag_;
    int hdr_;
    size_t pos_ = 0;

    const Token& cur() const { return toks_[pos_]; }
    // Lookahead past the end returns the last token, so peeking near the end never reads outside
    // the list.
    const Token& peek(size_t n = 1) const { return toks_[std::min(pos_ + n, toks_.size() - 1)]; }
    bool at(Tok k) const { return cur().kind == k; }
    bool isP(const char* p, size_t n = 0) const {
        const Token& t = peek(n);
        return t.kind == Tok::Punct && t.text == p;
    }
    bool isId(const char* p, size_t n = 0) const {
        const Token& t = peek(n);
        return t.kind == Tok::Ident && t.text == p;
    }
    void advance() {
        // Never steps off the last token, so cur() stays valid; the loops stop by testing
        // at(Tok::End).
        if (pos_ + 1 < toks_.size()) ++pos_;
    }
    bool accept(const char* p) {
        if (isP(p)) {
            advance();
            return true;
        }
        return false;
    }
    [[noreturn]] void fail(const std::string& what = "") {
        const Token& t = cur();
        std::string msg = "syntax error";
        if (!what.empty()) msg += ", " + what;
        else if (t.kind == Tok::End) msg += ", unexpected end of file";
        else msg += ", unexpected '" + (t.kind == Tok::StringLit ? "\"" + t.text + "\"" : t.text) + "'";
        diag_.error(t.file, t.line, msg);
        ++syntaxErrors;
        throw SyntaxError{};
    }
    void expect(const char* p) {
        if (!accept(p)) fail("expecting '" + std::string(p) + "'");
    }
    std::string ident() {
        if (!at(Tok::Ident)) fail("expecting an identifier");
        std::string s = cur().text;
        advance();
        return s;
    }

    // Skips to the end of the current declaration: the next ";" outside braces, or the "}" that
    // closes the outermost brace. A "}" met at depth 0 is consumed and also ends the skip.
    void recoverTopLevel() {
        int depth = 0;
        while (!at(Tok::End)) {
            if (isP("{")) ++depth;
            else if (isP("}")) {
                if (--depth <= 0) { advance(); return; }
            } else if (isP(";") && depth == 0) { advance(); return; }
            advance();
        }
    }
    // Same as recoverTopLevel, except a "}" at depth 0 is left in place for the enclosing block to
    // close.
    void recoverStatement() {
        int depth = 0;
        while (!at(Tok::End)) {
            if (isP("{")) ++depth;
            else if (isP("}")) {
                if (depth == 0) return;
                if (--depth == 0) { advance(); return; }
            } else if (isP(";") && depth == 0) { advance(); return; }
            advance();
        }
    }

    NodeP make(NK k) { return std::make_unique<Node>(k, cur().file, cur().line); }
    NodeP make(NK k, const Token& t) { return std::make_unique<Node>(k, t.file, t.line); }

    int structIndex(const std::string& n) const {
        for (size_t i = 0; i < prog_.structs.size(); ++i)
            if (prog_.structs[i].name == n) return int(i);
        return -1;
    }
    // A built-in type's keyword ("float", "color", "void", ...).
    static bool baseKeyword(const std::string& s, TypeSpec& t) {
        OSL::oso::Type named;
        // Only plain built-in types count as keywords: arrays, struct types and closures are
        // refused.
        if (!OSL::oso::parseType(s, named) || named.isArray() || named.isStructBased() || named.closure) return false;
        t = TypeSpec::of(named.simple);
        return true;
    }
    // Is a type name at offset n (not counting `output`)?
    bool typeAt(size_t n = 0) const {
        const Token& t = peek(n);
        if (t.kind != Tok::Ident) return false;
        TypeSpec b;
        // A struct name counts as a type only once its declaration has begun.
        if (baseKeyword(t.text, b) || t.text == "closure") return true;
        return structIndex(t.text) >= 0;
    }
    TypeSpec typeName() {
        TypeSpec t;
        if (isId("closure")) {
            // Every closure is a closure color, whatever type the declaration names.
            advance();
            TypeSpec named;
            // The word after closure must be a built-in non-void keyword; which one it is doesn't
            // matter.
            if (!at(Tok::Ident) || !baseKeyword(cur().text, named) || named.isVoid())
                fail("expecting a type after 'closure'");
            advance();
            return TypeSpec::closureColor();
        }
        if (!at(Tok::Ident)) fail("expecting a type");
        if (!baseKeyword(cur().text, t)) {
            int s = structIndex(cur().text);
            if (s < 0) {
                // An unknown word followed by an identifier is taken as a declaration with an
                // unknown struct type. The error is reported, the word skipped and a default
                // TypeSpec returned. Any other unknown word is a syntax error.
                if (peek(1).kind != Tok::Ident) fail("unknown type '" + cur().text + "'");
                // A declaration with an unknown type: report it and carry on.
                diag_.error(cur().file, cur().line, "Unknown struct name: " + cur().text);
                advance();
                return t;
            }
            t = TypeSpec::structure(s, prog_.structs);
        }
        advance();
        return t;
    }
    // [N] or [] after a declarator name.
    void arraySuffix(TypeSpec& t) {
        if (!isP("[")) return;
        advance();
        if (accept("]")) {
            // -1 marks an unsized array.
            t.simple.arraylen = -1;
            return;
        }
        NodeP e = expr();
        long long n = 1;
        // Only an integer literal gives a length. Any other expression is reported and treated as
        // 1, and so is a length below 1, such as [0] or [-2].
        if (e->kind == NK::IntLit) n = e->ival;
        else diag_.error(e->file, e->line, "array length must be an integer constant");
        if (n < 1) {
            diag_.error(e->file, e->line, "array length must be positive");
            n = 1;
        }
        t.simple.arraylen = int(n);
        expect("]");
    }

    std::vector<Metadata> metadata() {
        std::vector<Metadata> out;
        // Metadata opens with two "[" tokens and closes with two "]"; without that opener nothing
        // is consumed and the list is empty.
        if (!(isP("[") && isP("[", 1))) return out;
        advance();
        advance();
        while (!(isP("]") && isP("]", 1))) {
            if (at(Tok::End)) fail();
            Metadata m;
            m.line = cur().line;
            m.type = typeName();
            m.name = ident();
            arraySuffix(m.type);
            expect("=");
            // Each value is a brace list or a conditional expression; an assignment is not
            // accepted here.
            m.value = isP("{") ? initList() : ternary();
            out.push_back(std::move(m));
            if (!accept(",")) break;
        }
        expect("]");
        expect("]");
        return out;
    }

    void topLevel() {
        if (isId("struct")) {
            structDecl();
            return;
        }
        static const char* kinds[] = {"shader", "surface", "displacement", "light", "volume"};
        for (const char* k : kinds)
            if (isId(k) && peek(1).kind == Tok::Ident && !typeAt(1)) {
                shaderDecl();
                return;
            }
        if (accept(";")) return;
        // A function starts with a known type, or with two identifiers followed by "(", which
        // typeName reports as an unknown type before parsing goes on.
        if (typeAt() || (at(Tok::Ident) && peek(1).kind == Tok::Ident && isP("(", 2))) {
            functionDecl();
            return;
        }
        fail();
    }

    void structDecl() {
        advance();
        StructDef sd;
        sd.name = ident();
        int line = peek(-1 + 1).line;
        expect("{");
        // Registering the name before the fields lets a field of the struct's own type resolve to
        // idx, so it can be rejected below.
        prog_.structs.push_back(sd);  // visible to its own fields' parsing
        size_t idx = prog_.structs.size() - 1;
        StructDef def;
        def.name = sd.name;
        while (!isP("}")) {
            if (at(Tok::End)) fail();
            TypeSpec base = typeName();
            do {
                Token nt = cur();
                StructField f;
                f.type = base;
                f.name = ident();
                arraySuffix(f.type);
                // Duplicate field names and fields of the struct's own type are reported and left
                // out. continue in a do-while still tests accept(","), so the following
                // declarators are parsed.
                if (def.fieldIndex(f.name) >= 0) {
                    diag_.error(nt.file, nt.line, "Field \"" + f.name + "\" already exists in struct \"" + def.name + "\"");
                    continue;
                }
                if (f.type.structid == int(idx)) {
                    diag_.error(nt.file, nt.line, "struct '" + def.name + "' can't contain itself");
                    continue;
                }
                def.fields.push_back(f);
            } while (accept(","));
            expect(";");
        }
        advance();
        accept(";");
        (void)line;
        // The placeholder is replaced by the finished definition; the Struct node's ival records
        // its index.
        prog_.structs[idx] = def;
        auto n = make(NK::Struct);
        n->op = def.name;
        n->ival = long(idx);
        prog_.decls.push_back(std::move(n));
    }

    Declarator paramDecl(bool shaderParam) {
        Declarator d;
        d.file = cur().file;
        d.line = cur().line;
        if (isId("output")) {
            d.isOutput = true;
            advance();
        }
        d.type = typeName();
        // The declarator's line is taken again at its name, after any "output" and the type.
        d.line = cur().line;
        d.name = ident();
        arraySuffix(d.type);
        if (accept("=")) d.init = isP("{") ? initList() : assignExpr();
        // Only shader parameters can carry metadata.
        if (shaderParam) d.meta = metadata();
        return d;
    }

    void functionDecl() { prog_.decls.push_back(function()); }

    NodeP function() {
        auto n = make(NK::Function);
        n->isBuiltinHeader = (cur().file == hdr_);
        n->type = typeName();
        n->line = cur().line;
        n->op = ident();
        expect("(");
        while (!isP(")")) {
            n->decls.push_back(paramDecl(false));
            if (!accept(",")) break;
        }
        expect(")");
        // Metadata after a function's parameter list is parsed and then discarded.
        metadata();
        // A ";" here makes a prototype without a body.
        if (accept(";")) {
            n->hasBody = false;
        } else {
            n->hasBody = true;
            Node* outer = function_;
            function_ = n.get();
            n->kids.push_back(block());
            function_ = outer;
        }
        return n;
    }

    void shaderDecl() {
        auto n = make(NK::Shader);
        n->op = cur().text;
        advance();
        n->line = cur().line;
        n->fval = 0;
        Token nameTok = cur();
        std::string name = ident();
        n->meta = metadata();
        expect("(");
        inShaderParam_ = true;
        while (!isP(")")) {
            // Stray commas among shader parameters are skipped.
            if (accept(",")) continue;
            n->decls.push_back(paramDecl(true));
            if (!accept(",")) break;
        }
        inShaderParam_ = false;
        expect(")");
        n->kids.push_back(block());
        // Keep the name in a string kid-free form: type field carries nothing here.
        n->decls.shrink_to_fit();
        auto nameNode = make(NK::Ident, nameTok);
        nameNode->op = name;
        // The shader's name becomes its first kid, ahead of the body block.
        n->kids.insert(n->kids.begin(), std::move(nameNode));
        prog_.decls.push_back(std::move(n));
    }

    NodeP block() {
        auto b = make(NK::Block);
        expect("{");
        while (!isP("}")) {
            if (at(Tok::End)) fail();
            // Same forward-progress rule as program: a statement that consumed nothing skips one
            // token.
            size_t before = pos_;
            try {
                b->kids.push_back(statement());
            } catch (SyntaxError&) {
                recoverStatement();
            }
            if (pos_ == before) advance();
            // The rethrow reaches program's handler, whose recovery skips the rest of the
            // declaration.
            if (diag_.tooManyErrors()) throw SyntaxError{};
        }
        advance();
        return b;
    }

    bool declStart() const {
        size_t o = isId("output") ? 1 : 0;
        if (!typeAt(o)) return false;
        // For closure, typeName itself checks the base type that follows, so no identifier check
        // is made here.
        if (peek(o).text == "closure") return true;
        return peek(o + 1).kind == Tok::Ident;
    }

    NodeP varDecl() {
        auto n = make(NK::VarDecl);
        bool out = false;
        if (isId("output")) { out = true; advance(); }
        TypeSpec base = typeName();
        do {
            Declarator d;
            d.isOutput = out;
            d.file = cur().file;
            d.line = cur().line;
            d.type = base;
            d.name = ident();
            arraySuffix(d.type);
            if (accept("=")) d.init = isP("{") ? initList() : assignExpr();
            n->decls.push_back(std::move(d));
        } while (accept(","));
        return n;
    }

    NodeP statement() {
        // Each nested statement adds a level, so a long else-if chain counts one level per branch.
        DepthGuard guard(*this);
        if (isP("{")) return block();
        if (accept(";")) return make(NK::Empty);
        if (isId("if")) {
            auto n = make(NK::If);
            advance();
            expect("(");
            n->kids.push_back(expr());
            expect(")");
            n->kids.push_back(statement());
            if (isId("else")) {
                advance();
                n->kids.push_back(statement());
            }
            return n;
        }
        if (isId("while")) {
            auto n = make(NK::While);
            advance();
            expect("(");
            // While and do-while use the same four-slot layout as for (init, cond, step, body),
            // with null init and step.
            n->kids.push_back(nullptr);
            n->kids.push_back(expr());
            expect(")");
            n->kids.push_back(nullptr);
            n->kids.push_back(statement());
            return n;
        }
        if (isId("do")) {
            auto n = make(NK::DoWhile);
            advance();
            NodeP body = statement();
            if (!isId("while")) fail("expecting 'while'");
            advance();
            expect("(");
            n->kids.push_back(nullptr);
            n->kids.push_back(expr());
            expect(")");
            expect(";");
            n->kids.push_back(nullptr);
            n->kids.push_back(std::move(body));
            return n;
        }
        if (isId("for")) {
            // kids: init, cond, step, body
            auto n = make(NK::For);
            advance();
            expect("(");
            if (isP(";")) n->kids.push_back(nullptr);
            else if (declStart()) n->kids.push_back(varDecl());
            else {
                auto es = make(NK::ExprStmt);
                es->kids.push_back(expr());
                n->kids.push_back(std::move(es));
            }
            expect(";");
            n->kids.push_back(isP(";") ? nullptr : expr());
            expect(";");
            if (isP(")")) n->kids.push_back(nullptr);
            else n->kids.push_back(expr());
            expect(")");
            n->kids.push_back(statement());
            return n;
        }
        if (isId("break")) { auto n = make(NK::Break); advance(); expect(";"); return n; }
        if (isId("continue")) { auto n = make(NK::Continue); advance(); expect(";"); return n; }
        if (isId("return")) {
            auto n = make(NK::Return);
            advance();
            if (!isP(";")) n->kids.push_back(isP("{") ? initList() : expr());
            expect(";");
            return n;
        }
        if (isId("struct")) {
            // local struct declarations are allowed
            structDecl();
            return make(NK::Empty);
        }
        // Inside a body, a type followed by a name and "(" is a nested function definition. After
        // closure the name sits one token later.
        if (declStart() && !isId("output")) {
            size_t o = peek(0).text == "closure" ? 2 : 1;
            if (peek(o).kind == Tok::Ident && isP("(", o + 1)) return function();
        }
        if (declStart()) {
            NodeP d = varDecl();
            expect(";");
            return d;
        }
        auto n = make(NK::ExprStmt);
        n->kids.push_back(expr());
        expect(";");
        return n;
    }

    // ---- expressions ----
    NodeP expr() {
        NodeP e = assignExpr();
        // Each "," adds a level, because a, b, c nests into a left-leaning chain.
        DepthGuard chain(*this, 0);
        while (isP(",")) {
            chain.deeper();
            // The comma operator: evaluate both, keep the right.
            auto n = make(NK::Binary);
            n->op = ",";
            advance();
            n->kids.push_back(std::move(e));
            n->kids.push_back(assignExpr());
            e = std::move(n);
        }
        return e;
    }

    NodeP initList() {
        DepthGuard guard(*this);
        auto n = make(NK::InitList);
        // Empty braces outside shader parameters: inside a function the line is saved for that
        // function's later checks, elsewhere it is reported now. Parsing continues either way.
        if (isP("{") && isP("}", 1) && !inShaderParam_) {
            // Reported with the function's other checks, in source order.
            if (function_) function_->emptyListLines.push_back(cur().line);
            else diag_.error(cur().file, cur().line, "Empty compound initializers '{ }' only allowed for shader parameters.");
        }
        expect("{");
        while (!isP("}")) {
            n->kids.push_back(isP("{") ? initList() : assignExpr());
            if (!accept(",")) break;
        }
        expect("}");
        return n;
    }

    bool assignOpAt() const {
        static const char* ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
        for (const char* o : ops)
            if (isP(o)) return true;
        return false;
    }

    // The assignment operator at the cursor, with `lhs` as its target.
    NodeP assignment(NodeP lhs) {
        auto n = make(NK::Assign);
        n->op = cur().text;
        advance();
        n->kids.push_back(std::move(lhs));
        // The right side is parsed with assignExpr, so a = b = c groups as a = (b = c).
        n->kids.push_back(isP("{") ? initList() : assignExpr());
        return n;
    }

    NodeP assignExpr() {
        DepthGuard guard(*this);
        NodeP lhs = ternary();
        if (assignOpAt()) return assignment(std::move(lhs));
        return lhs;
    }

    NodeP ternary() {
        NodeP c = binary(0);
        if (!isP("?")) return c;
        auto n = make(NK::Ternary);
        advance();
        n->kids.push_back(std::move(c));
        // The middle branch may contain commas. The last branch is an assignExpr, so an assignment
        // there stays inside that branch.
        n->kids.push_back(expr());
        expect(":");
        n->kids.push_back(assignExpr());
        return n;
    }

    // A higher number binds tighter; -1 marks punctuation that isn't a binary operator, which ends
    // the loop in binary.
    static int precedence(const std::string& op) {
        static const std::pair<const char*, int> table[] = {
            {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7}, {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10}};
        for (auto& e : table)
            if (op == e.first) return e.second;
        return -1;
    }

    NodeP binary(int minPrec) {
        NodeP lhs = unary();
        DepthGuard chain(*this, 0);
        while (cur().kind == Tok::Punct) {
            int p = precedence(cur().text);
            // Stopping at p <= minPrec and recursing with binary(p) makes operators of equal
            // precedence left-associative. Example: a - b - c loops twice at this level and gives
            // (a - b) - c.
            if (p < 0 || p <= minPrec) break;
            chain.deeper();
            auto n = make(NK::Binary);
            n->op = cur().text;
            advance();
            n->kids.push_back(std::move(lhs));
            n->kids.push_back(binary(p));
            lhs = std::move(n);
        }
        return lhs;
    }

    NodeP unary() {
        DepthGuard guard(*this);
        if (isP("-") || isP("+") || isP("!") || isP("~")) {
            auto n = make(NK::Unary);
            n->op = cur().text;
            advance();
            // Negative integer literals may reach -2^31.
            if (n->op == "-" && at(Tok::IntLit)) {
                const Token& t = cur();
                if (!t.intOverflow && t.ival <= 2147483648ll) {
                    auto lit = make(NK::IntLit);
                    lit->ival = -t.ival;
                    advance();
                    return postfix(std::move(lit));
                }
            }
            n->kids.push_back(unary());
            // `-x = 3` negates the value of the assignment `x = 3`.
            if (assignOpAt()) n->kids.back() = assignment(std::move(n->kids.back()));
            return n;
        }
        if (isP("++") || isP("--")) {
            auto n = make(isP("++") ? NK::PreInc : NK::PreDec);
            advance();
            n->kids.push_back(unary());
            return n;
        }
        // (type) expr
        if (isP("(") && typeAt(1) && (isP(")", 2) || (peek(1).text == "closure" && isP(")", 3)))) {
            auto n = make(NK::Cast);
            advance();
            n->type = typeName();
            expect(")");
            n->kids.push_back(unary());
            return n;
        }
        return postfix(primary());
    }

    NodeP primary() {
        const Token& t = cur();
        if (t.kind == Tok::IntLit) {
            auto n = make(NK::IntLit);
            // 2147483648 passes: it is valid after a minus sign, and wraps otherwise.
            if (t.intOverflow) {
                diag_.error(t.file, t.line, "integer overflow, value must be between -2147483648 and 2147483647.");
            }
            // Going through unsigned and int makes 2147483648 wrap to -2147483648.
            n->ival = (long long)(int)(unsigned)t.ival;
            advance();
            return n;
        }
        if (t.kind == Tok::FloatLit) {
            auto n = make(NK::FloatLit);
            n->fval = t.fval;
            advance();
            return n;
        }
        if (t.kind == Tok::StringLit) {
            auto n = make(NK::StrLit);
            // Adjacent string literals are joined into one: "ab" "cd" gives "abcd".
            while (at(Tok::StringLit)) {
                n->op += cur().text;
                advance();
            }
            return n;
        }
        if (isP("(")) {
            Token open = cur();
            advance();
            NodeP e = expr();
            expect(")");
            // (1, 2, 3) reads like a triple but keeps only its last value.
            if (e->kind == NK::Binary && e->op == ",")
                diag_.warning(open.file, open.line,
                              "Comma operator inside parenthesis is probably an error -- it is not a vector/color.");
            return e;
        }
        if (isP("{")) return initList();
        if (t.kind == Tok::Ident) {
            TypeSpec b;
            // A built-in type keyword followed by "(" is a constructor such as color(1,0,0); any
            // other identifier followed by "(" is a call.
            if (baseKeyword(t.text, b) && isP("(", 1)) {
                auto n = make(NK::TypeCtor);
                n->type = b;
                advance();
                advance();
                while (!isP(")")) {
                    n->kids.push_back(assignExpr());
                    if (!accept(",")) break;
                }
                expect(")");
                return n;
            }
            if (isP("(", 1)) {
                auto n = make(NK::Call);
                n->op = t.text;
                advance();
                advance();
                while (!isP(")")) {
                    n->kids.push_back(isP("{") ? initList() : assignExpr());
                    if (!accept(",")) break;
                }
                expect(")");
                return n;
            }
            auto n = make(NK::Ident);
            n->op = t.text;
            advance();
            return n;
        }
        fail();
    }

    NodeP postfix(NodeP e) {
        DepthGuard chain(*this, 0);
        for (;;) {
            // Every pass of the loop adds a level, including the last one, which finds no postfix
            // operator.
            chain.deeper();
            // "[[" is not taken as an index, so a metadata opener that follows an expression is
            // left alone.
            if (isP("[") && !isP("[", 1)) {
                auto n = make(NK::Index);
                advance();
                n->kids.push_back(std::move(e));
                n->kids.push_back(expr());
                expect("]");
                e = std::move(n);
            } else if (isP(".")) {
                auto n = make(NK::Field);
                advance();
                n->op = ident();
                n->kids.push_back(std::move(e));
                e = std::move(n);
            } else if (isP("++") || isP("--")) {
                auto n = make(isP("++") ? NK::PostInc : NK::PostDec);
                advance();
                n->kids.push_back(std::move(e));
                e = std::move(n);
            } else {
                return e;
            }
        }
    }
};

}  // namespace

bool parse(const std::vector<Token>& tokens, Program& prog, Diagnostics& diag, int builtinHeaderFile) {
    Parser p(tokens, prog, diag, builtinHeaderFile);
    p.program();
    // The result reflects only syntax errors; other reported errors, such as an unknown struct or
    // a bad array length, don't make it false.
    return p.syntaxErrors == 0;
}

}  // namespace zosl::oslc
