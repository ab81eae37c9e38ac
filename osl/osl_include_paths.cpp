/*
 * Reads a semicolon-separated directory list from one environment variable and splits it into
 * trimmed, non-empty paths. The list taken from the environment is cached on first use.
 */
#include "osl/osl_include_paths.h"

#include <cstdlib>
#include <string_view>

namespace OSLIncludePaths {

namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // Both ends are trimmed in one view, so " a b " gives "a b": blanks inside a piece stay.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::vector<std::string> parse(const char* value) {
    std::vector<std::string> paths;
    if (!value)
        return paths;
    paths.reserve(100);
    std::string_view rest(value);
    while (true) {
        const auto sep = rest.find(';');
        const std::string_view piece = trim(rest.substr(0, sep));
        if (!piece.empty())
            paths.emplace_back(piece);
        if (sep == std::string_view::npos)
            break;
        rest.remove_prefix(sep + 1);
    }
    return paths;
}

const std::vector<std::string>& fromEnvironment() {
    // A function-local static, so later changes to the variable are not seen here; currentValue
    // reads it afresh each time.
    static const std::vector<std::string> paths = parse(std::getenv(kVariable));
    return paths;
}

std::string currentValue() {
    const char* value = std::getenv(kVariable);
    return value ? value : "(null)";
}

} // namespace OSLIncludePaths
