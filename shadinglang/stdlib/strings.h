#pragma once
// String functions of the shading language and the printf/format formatting.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zosl::stdlib {

// ---- formatting ----

enum class FormatArgKind : uint8_t { Int, Float, Triple, Matrix, String };

// One printf/format argument: `count` elements (1, or an array's length) of
// the kind, stored contiguously at `data`: int, float, 3 floats, 16 floats, or
// `const char*` (null reads as ""). An interned string type that is a single
// character pointer can be passed as its String data directly.
struct FormatArg {
    FormatArgKind kind = FormatArgKind::Int;
    int count = 1;
    const void* data = nullptr;

    static FormatArg ofInt(const int* v, int n = 1) { return {FormatArgKind::Int, n, v}; }
    static FormatArg ofFloat(const float* v, int n = 1) { return {FormatArgKind::Float, n, v}; }
    static FormatArg ofTriple(const float* v, int n = 1) { return {FormatArgKind::Triple, n, v}; }
    static FormatArg ofMatrix(const float* v, int n = 1) { return {FormatArgKind::Matrix, n, v}; }
    static FormatArg ofString(const char* const* v, int n = 1) { return {FormatArgKind::String, n, v}; }
};

// Appends fmt with its conversions filled to out. Each conversion consumes one
// argument; a multi-value argument (triple, matrix, array) is printed value by
// value with the same conversion, separated by spaces. Returns false (and a
// message in *error) when an argument is missing; the text up to that point is
// kept so the shader's output is not lost.
bool formatTo(std::string& out, std::string_view fmt, std::span<const FormatArg> args,
              std::string* error = nullptr);
std::string format(std::string_view fmt, std::span<const FormatArg> args, std::string* error = nullptr);

// ---- string operations ----

int strlen(std::string_view s);
// The pieces one after another.
std::string concat(std::span<const std::string_view> pieces);
int startswith(std::string_view s, std::string_view prefix);
int endswith(std::string_view s, std::string_view suffix);
// Characters [start, start+len) clamped to the string; a negative start counts
// from the end.
std::string_view substr(std::string_view s, int start, int len);
std::string_view substr(std::string_view s, int start);
// The n-th byte of s, 0 when out of range.
int getchar(std::string_view s, int n);
// Decimal integer / float at the start of s; 0 when there is none.
int stoi(std::string_view s);
float stof(std::string_view s);
// Splits s at sep (any run of whitespace when sep is empty) into at most
// maxpieces pieces when maxpieces >= 0, the last holding the rest of s, and
// writes at most `capacity` of them to results. Returns the number written.
int split(std::string_view s, std::string_view* results, int capacity, std::string_view sep = {},
          int maxpieces = -1);
// The string hash the language exposes (the same value the host's interned
// strings use), 0 for "".
int hashString(std::string_view s);

// ---- regular expressions ----

// Searches (or, with wholeMatch, matches the whole subject) for regex. When
// results is given, fills up to nresults ints with start/end offsets of the
// match and of each sub-expression (-1 where a group did not take part).
// Returns 1 on a match, 0 otherwise; a malformed pattern gives 0 and a
// message in *error. Each thread keeps its last few compiled patterns, so a
// shader that searches with the same pattern at every point compiles it once.
int regexSearch(std::string_view subject, std::string_view regex, bool wholeMatch, int* results = nullptr,
                int nresults = 0, std::string* error = nullptr);

}  // namespace zosl::stdlib
