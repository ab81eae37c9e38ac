#pragma once
// The syntax tree the parser builds and code generation walks.
#include <memory>
#include <string>
#include <vector>

#include "shadinglang/compiler/types.h"

namespace zosl::oslc {

enum class NK {
    // expressions
    IntLit, FloatLit, StrLit, Ident, Binary, Unary, PreInc, PreDec, PostInc, PostDec, Assign, Ternary,
    Call, Index, Field, TypeCtor, Cast, InitList,
    // statements
    Block, ExprStmt, VarDecl, If, For, While, DoWhile, Break, Continue, Return, Empty,
    // declarations
    Function, Struct, Shader,
};

struct Node;
using NodeP = std::unique_ptr<Node>;

struct Metadata {
    TypeSpec type;
    std::string name;
    NodeP value;
    int line = 0;
};

// One declared variable: `float a[3] = {...}` or a function/shader parameter.
struct Declarator {
    TypeSpec type;
    std::string name;
    bool isOutput = false;
    NodeP init;
    std::vector<Metadata> meta;
    int file = 0, line = 0;
};

struct Node {
    NK kind;
    int file = 0, line = 0;
    std::string op;     // operator text, identifier, field or function name, string value, shader kind
    long long ival = 0;
    double fval = 0;
    TypeSpec type;      // TypeCtor/Cast target, function return type
    std::vector<NodeP> kids;
    std::vector<Declarator> decls;  // VarDecl, Function/Shader parameters, Struct fields
    std::vector<Metadata> meta;     // shader metadata
    bool hasBody = false;           // Function: definition rather than prototype
    bool isBuiltinHeader = false;   // declared in the standard header
    std::vector<int> emptyListLines; // Function: `{ }` initialisers found while parsing its body

    Node(NK k, int f, int l) : kind(k), file(f), line(l) {}
    Node* kid(size_t i) const { return i < kids.size() ? kids[i].get() : nullptr; }
};

struct Program {
    std::vector<NodeP> decls;  // functions, structs, shaders in source order
    std::vector<StructDef> structs;
};

}  // namespace zosl::oslc
