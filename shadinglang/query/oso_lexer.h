// Splits one line of object code into words, quoted strings and %hints.
// Private to the query library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace OSL::oso::detail {

struct Token {
    enum Kind { Word, String, Hint } kind = Word;
    std::string_view text;   // Word: the word; String: the raw text inside the quotes;
                             // Hint: the name after '%'
    std::string_view body;   // Hint only: the text inside the braces
    bool hasBody = false;    // Hint only: braces were present
};

// Tokenises `line`. Returns false with `error` set on an unterminated string
// or brace.
bool tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error);

// Undoes the escapes of a quoted string's raw text. Returns false on a
// dangling backslash.
bool unescape(std::string_view raw, std::string& out);

// Splits a hint body at top-level commas (commas inside quotes do not count).
std::vector<std::string_view> splitHintBody(std::string_view body);

// Whole-token number parsing; false when the token is not entirely a number
// or out of range.
bool parseInt(std::string_view text, int& value);
bool parseFloat(std::string_view text, float& value);

}  // namespace OSL::oso::detail
