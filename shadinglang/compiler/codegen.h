#pragma once
// Type checking and code generation from the syntax tree to the shader's
// symbols and instructions. User functions are inlined at each call.
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "shadinglang/compiler/ast.h"
#include "shadinglang/compiler/builtins.h"
#include "shadinglang/compiler/ir.h"

namespace zosl::oslc {

class Diagnostics;

// An argument given as a braced list: its type comes from the parameter it meets.
constexpr int kInitList = -3;

class CodeGen {
public:
    CodeGen(Program& prog, Diagnostics& diag, ShaderIR& out) : prog_(prog), diag_(diag), ir_(out) {}
    // False if the program has no shader or errors were reported.
    bool run();

private:
    using Scope = std::unordered_map<std::string, int>;
    struct FuncDef {
        Node* node = nullptr;
        int order = 0;
        bool used = false;
        // A function declared inside a body sees the variables in scope where
        // it is declared; empty for functions declared at file level.
        std::vector<Scope> enclosing;
    };
    struct LValue {
        enum Kind { None, Sym, Comp, Elem, ElemComp, Mx, ElemMx } kind = None;
        int sym = -1, i1 = -1, i2 = -1, i3 = -1;
        TypeSpec type;
    };
    struct InlineCtx {
        FuncDef* fn = nullptr;
        int result = -1;        // receives the returned value
        TypeSpec rettype;
        Node* lastStmt = nullptr;  // a return here needs no jump
    };
    struct LoopCtx {
        int dummy = 0;
    };

    // declarations (codegen_decl.cpp)
    void collectDecls();
    void shader(Node* sh);
    void shaderParam(Declarator& d);
    void leafParamDefault(int sym, Node* init, const Declarator& d);
    void structParamDefault(int sym, Node* init, const Declarator& d);
    void markInitCode(int sym, int begin, int end);
    void checkFunctionDecl(Node* fn);
    void warnRedefinition(Node* fn, const std::deque<FuncDef>& earlier);
    void checkUnusedFunctions();
    bool foldConstant(Node* e, const TypeSpec& want, ConstValue& out);
    bool constNode(Node* e, ConstValue& out);
    bool constUnary(Node* e, ConstValue& out);
    bool constBinary(Node* e, ConstValue& out);
    bool constConstruct(Node* e, ConstValue& out);
    bool constFloatArg(Node* e, float& f);
    void metadata(std::vector<Metadata>& in, std::vector<MetaItem>& out);

    // symbols (codegen_sym.cpp)
    int addSym(const std::string& name, SymKind kind, const TypeSpec& t);
    int makeVar(const std::string& name, SymKind kind, const TypeSpec& t, int file, int line);
    int temp(const TypeSpec& t);
    int constant(const ConstValue& v);
    int constInt(int v);
    int constFloat(float v);
    int constString(const std::string& s);
    int constTriple(const TypeSpec& t, float x, float y, float z);
    void pushScope();
    void popScope();
    int lookupVar(const std::string& name) const;
    int global(const std::string& name);
    std::string localName(const std::string& name);
    TypeSpec typeOf(int sym) const { return ir_.syms[sym].type; }
    std::string declString(int sym) const;
    std::string sourceName(int sym) const;

    // instructions
    int emit(const std::string& op, std::vector<int> args, const char* rw, std::vector<int> jumps = {});
    int here() const { return int(ir_.code.size()); }

    // statements (codegen_stmt.cpp)
    void statement(Node* s);
    void block(Node* b, bool newScope);
    void varDecl(Node* s);
    bool initVar(int sym, Node* init, const Declarator& d);
    void ifStmt(Node* s);
    void loop(Node* s);
    void returnStmt(Node* s);
    int condition(Node* e);
    int truthOf(int sym, Node* where);

    // expressions (codegen_expr.cpp)
    int expr(Node* e, const TypeSpec& expected = TypeSpec());
    int binary(Node* e, const TypeSpec& expected);
    int arith(const std::string& op, int a, int b, Node* e);
    int unary(Node* e);
    int logical(Node* e);
    int ternary(Node* e, const TypeSpec& expected);
    int assign(Node* e);
    static bool leavesTypeUnknown(const Node* e);
    int incdec(Node* e);
    int index(Node* e);
    int field(Node* e);
    int typeCtor(Node* e);
    int cast(Node* e);
    int initList(Node* e, const TypeSpec& t);
    LValue lvalue(Node* e, bool reportConst = true);
    LValue lvalueVariable(Node* e);
    LValue lvalueField(Node* e);
    LValue lvalueNamedComponent(Node* e, const LValue& b);
    LValue lvalueIndex(Node* e);
    // b[i] for an index symbol i; None if b cannot be indexed.
    LValue indexedLValue(const LValue& b, int i);
    int loadLValue(const LValue& lv);
    void store(const LValue& lv, int src, Node* where);
    void copyInto(int dst, int src, Node* where);
    bool assignable(const TypeSpec& dst, const TypeSpec& src) const;
    // Also lets a literal 0 clear a closure.
    bool assignableFrom(const TypeSpec& dst, int src) const;
    int coerce(int sym, const TypeSpec& to);
    void markWritten(int sym, Node* where, const std::string& extra = "", bool byBuiltin = false);
    int fieldSym(int structSym, const std::string& name, Node* where);
    void elementRef(int dst, int arr, int index);
    void elementAssign(int arr, int index, int src);

    // calls (codegen_call.cpp)
    int call(Node* e, const TypeSpec& expected);
    int callResolved(Node* e, const std::string& name, std::vector<int>& args, const TypeSpec& expected,
                     bool isVariable);
    bool userOperator(const std::string& opname, std::vector<int> args, Node* e, int& result);
    bool beingInlined(const Node* fn) const;
    bool visible(const FuncDef& f) const;
    FuncDef* breakTie(Node* e, const std::string& name, const std::vector<int>& args, const TypeSpec& expected,
                      std::vector<FuncDef*> candidates);
    void dropRedefinitions(std::vector<FuncDef*>& candidates) const;
    void noteCandidates(const char* heading, const std::vector<FuncDef*>& candidates);
    void endNestedFunctions(size_t mark);
    int callUser(Node* e, FuncDef* fn, std::vector<int>& args);
    bool mayWrite(const Node* body, const std::string& name) const;
    bool callMayWrite(const Node* call, size_t i) const;
    ArgProbe symProbe(const std::vector<int>& args) const;
    int callBuiltin(Node* e, const Builtin& b, const std::string& sig, std::vector<int>& args);
    int callClosure(Node* e, FuncDef* fn, std::vector<int>& args, size_t npos);
    int structCtor(Node* e, int structid);
    int matchScore(const std::string& sig, const std::vector<int>& args, std::string& resolved,
                   const Node* call = nullptr) const;
    bool ambiguousWithBuiltins(Node* e, const std::string& name, const std::vector<int>& args, int best,
                               std::vector<FuncDef*> users, const std::vector<std::string>& builtins);
    int userScore(Node* fn, const std::vector<int>& args, const Node* call = nullptr) const;
    TypeSpec plainType(const Node* k) const;
    bool initListFits(const Node* list, const TypeSpec& t) const;
    std::string callSignature(const std::string& name, const std::vector<int>& args, Node* e) const;
    std::string funcSignature(Node* fn) const;
    // A type as diagnostics spell it, struct names from this program.
    std::string typeName(const TypeSpec& t) const { return t.str(); }
    void checkFormat(Node* e, const std::string& fname, const std::vector<int>& args, size_t fmtIndex);

    Program& prog_;
    Diagnostics& diag_;
    ShaderIR& ir_;
    // A deque, so that functions declared inside others can come and go while
    // the inlining stack points at their neighbours.
    std::map<std::string, std::deque<FuncDef>> funcs_;
    std::vector<std::string> nestedFuncs_;  // declared inside the bodies being generated, innermost last
    int nestedCount_ = 0;
    static constexpr int kNestedOrder = 1 << 24;
    std::vector<Scope> scopes_;
    std::unordered_map<std::string, int> globals_;
    std::vector<InlineCtx> inline_;
    int loopDepth_ = 0;
    int scopeCounter_ = 256;
    int tempCounter_ = 0, constCounter_ = 0;
    int curFile_ = 0, curLine_ = 0;
    bool inShaderParams_ = false;
    bool forceMangle_ = false;  // binding an inlined function's parameters
    std::string shaderKind_;
    std::unordered_map<std::string, int> nameUse_;
};

}  // namespace zosl::oslc
