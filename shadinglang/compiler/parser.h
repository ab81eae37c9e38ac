#pragma once
// Recursive-descent parser from tokens to the syntax tree.
#include <vector>

#include "shadinglang/compiler/ast.h"
#include "shadinglang/compiler/lexer.h"

namespace zosl::oslc {

// Appends the declarations of `tokens` to `prog`; `builtinHeader` marks the
// standard header's declarations. Errors go to `diag`; parsing always ends.
// False if there were syntax errors (the tree is then incomplete).
bool parse(const std::vector<Token>& tokens, Program& prog, Diagnostics& diag, int builtinHeaderFile);

}  // namespace zosl::oslc
