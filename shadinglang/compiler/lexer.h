#pragma once
// Tokens of preprocessed shading-language text. The preprocessor's line
// markers are consumed here so every token knows its file and line.
#include <string>
#include <vector>

namespace zosl::oslc {

class Diagnostics;

enum class Tok { End, Ident, IntLit, FloatLit, StringLit, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // identifier, punctuation, or the decoded string
    long long ival = 0;
    double fval = 0;
    bool intOverflow = false;
    int file = 0;  // index into the file table
    int line = 0;
};

struct SourcePos {
    int file = 0;
    int line = 0;
};

// Splits text into tokens; `files` receives the names the line markers mention.
std::vector<Token> tokenize(const std::string& text, std::vector<std::string>& files, Diagnostics& diag);

}  // namespace zosl::oslc
