#include "shadinglang/compiler/lexer.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>

#include "shadinglang/compiler/diagnostics.h"

namespace zosl::oslc {

namespace {

// i is the read position in s, and file and line are stamped on each new token. lineStart stays
// true until the first non-blank character of a line, so only a '#' there counts as a directive.
struct Lexer {
    const std::string& s;
    std::vector<std::string>& files;
    Diagnostics& diag;
    size_t i = 0;
    int file = 0;
    int line = 1;
    bool lineStart = true;

    // A linear search keeps each name at a single index, so repeated markers for the same file
    // reuse it.
    int fileIndex(const std::string& name) {
        for (size_t k = 0; k < files.size(); ++k)
            if (files[k] == name) return int(k);
        files.push_back(name);
        return int(files.size()) - 1;
    }

    // "# 12 "file" flags" from the preprocessor, or "#pragma ...": the rest of the line.
    void directive() {
        size_t eol = s.find('\n', i);
        if (eol == std::string::npos) eol = s.size();
        // The directive text excludes the '#' and the newline; i is left on the newline so run
        // still counts it.
        std::string d = s.substr(i + 1, eol - i - 1);
        i = eol;
        size_t k = 0;
        while (k < d.size() && d[k] == ' ') ++k;
        if (d.compare(k, 6, "pragma") == 0) {
            pragma(d.substr(k + 6));
            return;
        }
        if (d.compare(k, 4, "line") == 0) k += 4;
        while (k < d.size() && d[k] == ' ') ++k;
        if (k < d.size() && std::isdigit((unsigned char)d[k])) {
            int n = std::atoi(d.c_str() + k);
            size_t q = d.find('"', k);
            if (q != std::string::npos) {
                size_t q2 = d.find('"', q + 1);
                if (q2 != std::string::npos) file = fileIndex(d.substr(q + 1, q2 - q - 1));
            }
            // For example, "# 12" sets line to 11, and the newline after the marker brings it to
            // 12 for the next line.
            line = n - 1;  // the newline ending the marker advances it
        }
    }

    // `#pragma osl nowarn` silences the next line's warnings; `#pragma warning
    // "text"` and `#pragma error "text"` report text at the pragma's line.
    void pragma(const std::string& rest) {
        size_t k = rest.find_first_not_of(' ');
        if (k == std::string::npos) return;
        std::string word = rest.substr(k, rest.find(' ', k) - k);
        std::string arg;
        size_t q = rest.find('"');
        size_t q2 = rest.rfind('"');
        // The argument is the text between the first and the last double quote in the rest of the
        // line.
        if (q != std::string::npos && q2 > q) arg = rest.substr(q + 1, q2 - q - 1);
        if (word == "osl") {
            if (rest.find("nowarn") != std::string::npos) diag.nowarn.insert({file, line + 1});
        } else if (word == "warning") {
            diag.warning(file, line, arg);
        } else if (word == "error") {
            diag.error(file, line, arg);
        }
    }

    // The value of up to `maxDigits` digits in `base` after s[i]; leaves i past them.
    unsigned numericEscape(int base, int maxDigits) {
        unsigned v = 0;
        // Skips the escape letter; for octal the caller steps back first, so this lands on the
        // first digit.
        ++i;
        for (int n = 0; n < maxDigits && i < s.size(); ++n, ++i) {
            char d = char(std::tolower((unsigned char)s[i]));
            // A non-digit gets the value base, which stops the loop. At most maxDigits digits are
            // read and the value is cut to one byte, so "\777" gives 511 & 0xff = 255.
            int digit = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : base;
            if (digit >= base) break;
            v = v * unsigned(base) + unsigned(digit);
        }
        return v & 0xff;
    }

    void string(Token& t) {
        ++i;
        std::string out;
        while (i < s.size() && s[i] != '"') {
            char c = s[i];
            // A raw newline ends the literal, which is then reported as unterminated.
            if (c == '\n') break;
            if (c == '\\' && i + 1 < s.size()) {
                char e = s[++i];
                switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                // A backslash-newline continues the string on the next line and only advances the
                // line count.
                case '\n': ++line; break;
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                case '\'': out += '\''; break;
                case '?': out += '?'; break;
                case 'x':
                    if (i + 1 < s.size() && std::isxdigit((unsigned char)s[i + 1])) {
                        out += char(numericEscape(16, 2));
                        // continue skips the ++i below, because numericEscape already left i past
                        // the digits.
                        continue;
                    }
                    // A \x without a hex digit after it stays as those two characters.
                    out += "\\x";
                    break;
                default:
                    if (e >= '0' && e <= '7') {
                        // Steps back onto the first octal digit so numericEscape's opening
                        // increment lands on it again.
                        --i;
                        out += char(numericEscape(8, 3));
                        continue;
                    }
                    // An unknown escape keeps its backslash, so \q stays as two characters.
                    out += '\\';
                    out += e;
                    break;
                }
                ++i;
                continue;
            }
            out += c;
            ++i;
        }
        if (i < s.size() && s[i] == '"') ++i;
        else diag.error(file, line, "unterminated string literal");
        // Strings are C strings to the shading system: a \0 ends one, and
        // object code, being text, never holds the character itself.
        out.resize(std::strlen(out.c_str()));
        t.kind = Tok::StringLit;
        t.text = out;
    }

    void number(Token& t) {
        size_t start = i;
        bool isFloat = false;
        // A hex literal takes digits only, with no fraction or exponent; "0x" alone gives 0. Going
        // past 32 bits sets intOverflow, and the value keeps only its low 32 bits, so 0x1ffffffff
        // becomes -1.
        if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            i += 2;
            while (i < s.size() && std::isxdigit((unsigned char)s[i])) ++i;
            t.kind = Tok::IntLit;
            std::string digits = s.substr(start + 2, i - start - 2);
            unsigned long long v = 0;
            for (char c : digits) {
                v = v * 16 + (std::isdigit((unsigned char)c) ? c - '0' : (std::tolower(c) - 'a' + 10));
                if (v > 0xffffffffull) t.intOverflow = true;
            }
            // Hex literals name bit patterns: 0xffffffff is -1.
            t.ival = (long long)(int)(unsigned)v;
            t.text = s.substr(start, i - start);
            return;
        }
        while (i < s.size() && std::isdigit((unsigned char)s[i])) ++i;
        if (i < s.size() && s[i] == '.') {
            isFloat = true;
            ++i;
            while (i < s.size() && std::isdigit((unsigned char)s[i])) ++i;
        }
        // An exponent counts only when a digit follows its optional sign, so in "1e" the e is left
        // for the next token.
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            size_t k = i + 1;
            if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
            if (k < s.size() && std::isdigit((unsigned char)s[k])) {
                isFloat = true;
                i = k;
                while (i < s.size() && std::isdigit((unsigned char)s[i])) ++i;
            }
        }
        // The text is taken before any f suffix, so strtod never sees it: "1f" is the float 1.0
        // with text "1".
        t.text = s.substr(start, i - start);
        if (i < s.size() && (s[i] == 'f' || s[i] == 'F')) {
            isFloat = true;
            ++i;
        }
        if (isFloat) {
            t.kind = Tok::FloatLit;
            t.fval = std::strtod(t.text.c_str(), nullptr);
            // Literals are single precision in the object code.
            if (std::fabs(t.fval) > std::numeric_limits<float>::max())
                diag.warning(file, line, "floating-point constant " + t.text + " is too large for a float; it becomes infinity");
        } else {
            t.kind = Tok::IntLit;
            unsigned long long v = 0;
            for (char c : t.text) {
                v = v * 10 + (c - '0');
                // A decimal value clamps at 2147483648 and sets intOverflow only beyond it;
                // 3000000000 is flagged, while 2147483648 itself is not.
                if (v > 2147483648ull) { t.intOverflow = true; v = 2147483648ull; }
            }
            t.ival = (long long)v;
        }
    }

    std::vector<Token> run() {
        std::vector<Token> out;
        // Three-character operators are tried first so "<<=" is not split into "<<" and "=".
        static const char* puncts3[] = {"<<=", ">>=", nullptr};
        static const char* puncts2[] = {"==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=", "*=", "/=",
                                        "%=", "&=", "|=", "^=", "<<", ">>", nullptr};
        while (i < s.size()) {
            char c = s[i];
            if (c == '\n') {
                ++line;
                ++i;
                lineStart = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i;
                continue;
            }
            if (c == '#' && lineStart) {
                directive();
                continue;
            }
            lineStart = false;
            // Comments survive only when the caller skipped the preprocessor.
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
                while (i < s.size() && s[i] != '\n') ++i;
                continue;
            }
            // An unclosed block comment runs to the end; i then passes s.size(), which ends the
            // main loop.
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
                i += 2;
                while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
                    if (s[i] == '\n') ++line;
                    ++i;
                }
                i += 2;
                continue;
            }
            Token t;
            t.file = file;
            t.line = line;
            if (std::isalpha((unsigned char)c) || c == '_') {
                size_t st = i;
                while (i < s.size() && (std::isalnum((unsigned char)s[i]) || s[i] == '_')) ++i;
                t.kind = Tok::Ident;
                t.text = s.substr(st, i - st);
                // The word forms of the logical operators.
                if (t.text == "and") t.kind = Tok::Punct, t.text = "&&";
                else if (t.text == "or") t.kind = Tok::Punct, t.text = "||";
                else if (t.text == "not") t.kind = Tok::Punct, t.text = "!";
            } else if (std::isdigit((unsigned char)c) || (c == '.' && i + 1 < s.size() && std::isdigit((unsigned char)s[i + 1]))) {
                number(t);
            } else if (c == '"') {
                string(t);
            } else {
                t.kind = Tok::Punct;
                bool found = false;
                for (int k = 0; puncts3[k] && !found; ++k)
                    if (s.compare(i, 3, puncts3[k]) == 0) { t.text = puncts3[k]; i += 3; found = true; }
                for (int k = 0; puncts2[k] && !found; ++k)
                    if (s.compare(i, 2, puncts2[k]) == 0) { t.text = puncts2[k]; i += 2; found = true; }
                if (!found) {
                    t.text = std::string(1, c);
                    ++i;
                    // strchr matches the terminator for a NUL, hence the explicit c == 0 test.
                    // Characters outside the operator set are reported and dropped, and an
                    // unprintable one shows as '?'.
                    if (!std::strchr("+-*/%<>=!&|^~?:;,.()[]{}", c) || c == 0) {
                        diag.error(file, line, std::string("syntax error, unexpected character '") + (std::isprint((unsigned char)c) ? std::string(1, c) : "?") + "'");
                        continue;
                    }
                }
            }
            out.push_back(std::move(t));
        }
        // The End token carries the final file and line, so errors at the end of input point
        // there.
        Token e;
        e.kind = Tok::End;
        e.file = file;
        e.line = line;
        out.push_back(e);
        return out;
    }
};

}  // namespace

std::vector<Token> tokenize(const std::string& text, std::vector<std::string>& files, Diagnostics& diag) {
    // Without a file list the text is named "<source>" as file 0.
    if (files.empty()) files.push_back("<source>");
    Lexer lx{text, files, diag};
    return lx.run();
}

}  // namespace zosl::oslc
