/*
 * Turns one line of object code into tokens whose text points into that line, and turns raw token
 * text into values. tokenize is the entry point. unescape, splitHintBody and the number parsers
 * are then applied to String token text, hint bodies and words. skipString is shared, so quotes
 * are honoured the same way in lines and in hint bodies.
 */
#include "shadinglang/query/oso_lexer.h"

#include <charconv>
#include <cstdlib>

namespace OSL::oso::detail {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Advances `i` past a quoted string starting at line[i] == '"'. Returns the
// index just after the closing quote, or npos when unterminated.
size_t skipString(std::string_view line, size_t i) {
    // A backslash skips the next character, so an escaped quote does not end the string. A
    // backslash as the last character runs past the end, and the result is npos.
    for (++i; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '"')
            return i + 1;
    }
    return std::string_view::npos;
}

}  // namespace

// Tokens are views into `line`, so they live only as long as the caller's text. On failure
// `tokens` holds whatever was read before the error.
bool tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
    tokens.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (isSpace(line[i])) {
            ++i;
            continue;
        }
        Token tok;
        if (line[i] == '"') {
            size_t end = skipString(line, i);
            if (end == std::string_view::npos) {
                error = "unterminated string";
                return false;
            }
            tok.kind = Token::String;
            // Escapes are kept as written and both quotes are dropped: for "a\"b" at 0, skipString
            // returns 6 and the text is the 4 characters a\"b.
            tok.text = line.substr(i + 1, end - i - 2);
            i = end;
        } else if (line[i] == '%') {
            size_t start = ++i;
            while (i < line.size() && !isSpace(line[i]) && line[i] != '{')
                ++i;
            tok.kind = Token::Hint;
            tok.text = line.substr(start, i - start);
            if (i < line.size() && line[i] == '{') {
                size_t open = ++i;
                // Nesting is not tracked. The first unquoted '}' closes the body; a '}' inside a
                // quoted string is stepped over.
                while (i < line.size() && line[i] != '}') {
                    if (line[i] == '"') {
                        i = skipString(line, i);
                        if (i == std::string_view::npos) {
                            error = "unterminated string in %" + std::string(tok.text);
                            return false;
                        }
                    } else {
                        ++i;
                    }
                }
                if (i >= line.size()) {
                    error = "missing '}' after %" + std::string(tok.text);
                    return false;
                }
                tok.body = line.substr(open, i - open);
                tok.hasBody = true;
                ++i;
            }
        } else {
            size_t start = i;
            // A word ends only at whitespace, so a quote or '%' inside it stays part of the word.
            while (i < line.size() && !isSpace(line[i]))
                ++i;
            tok.text = line.substr(start, i - start);
        }
        tokens.push_back(tok);
    }
    return true;
}

bool unescape(std::string_view raw, std::string& out) {
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= raw.size())
            return false;
        switch (raw[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            int value = 0, digits = 0;
            // At most three octal digits are taken, and then `i` steps back because the for loop
            // advances it again. "\101" gives 1*64+0*8+1 = 65; "\777" (511) is cut to 255 by the
            // mask.
            while (digits < 3 && i < raw.size() && raw[i] >= '0' && raw[i] <= '7') {
                value = value * 8 + (raw[i] - '0');
                ++i, ++digits;
            }
            --i;
            out += char(value & 0xff);
            break;
        }
        default: out += raw[i];  // \" \\ \' \? and anything else stand for themselves
        }
    }
    return true;
}

std::vector<std::string_view> splitHintBody(std::string_view body) {
    std::vector<std::string_view> parts;
    size_t start = 0, i = 0;
    while (i < body.size()) {
        if (body[i] == '"') {
            i = skipString(body, i);
            // An unterminated quote swallows the rest of the body into the current part.
            if (i == std::string_view::npos)
                i = body.size();
        } else if (body[i] == ',') {
            parts.push_back(body.substr(start, i - start));
            start = ++i;
        } else {
            ++i;
        }
    }
    // The last part is always pushed, so an empty body yields one empty part rather than none.
    parts.push_back(body.substr(start));
    for (std::string_view& p : parts) {
        while (!p.empty() && isSpace(p.front()))
            p.remove_prefix(1);
        while (!p.empty() && isSpace(p.back()))
            p.remove_suffix(1);
    }
    return parts;
}

bool parseInt(std::string_view text, int& value) {
    // from_chars rejects a leading '+', so it is dropped first. The end check refuses trailing
    // text ("12x"), and an overflowing value fails through ec.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool parseFloat(std::string_view text, float& value) {
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size())
        return false;
    // Input that matches in full but is out of range takes strtof's value, parsed from a
    // NUL-terminated copy.
    if (ec == std::errc::result_out_of_range) {
        // Denormals and huge values: keep what strtof gives rather than failing.
        std::string copy(text);
        value = std::strtof(copy.c_str(), nullptr);
        return true;
    }
    return ec == std::errc();
}

}  // namespace OSL::oso::detail
