/*
 * Implements the language's plain string operations on std::string_view. Predicates return 1 or 0,
 * and out-of-range positions are clamped or give 0. substr and split return views into the
 * caller's text, so their results live only as long as that text does. Number parsing reads from a
 * bounded, terminated stack copy, and split never writes past the caller's capacity.
 */
#include "shadinglang/stdlib/strings.h"

#include <OpenImageIO/strutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zosl::stdlib {

int strlen(std::string_view s) { return int(s.size()); }

std::string concat(std::span<const std::string_view> pieces)
{
    size_t total = 0;
    for (std::string_view p : pieces)
        total += p.size();
    std::string out;
    // Reserving the summed size once means the appends below never reallocate.
    out.reserve(total);
    for (std::string_view p : pieces)
        out.append(p);
    return out;
}

int startswith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix) ? 1 : 0; }

int endswith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix) ? 1 : 0; }

std::string_view substr(std::string_view s, int start, int len)
{
    long size = long(s.size());
    // Example: "hello" with start -2 and len 5 gives b = 3 and e = min(5, 8) = 5, so "lo"; start
    // -10 clamps to 0.
    long b = start < 0 ? size + start : start;
    b = std::clamp(b, 0L, size);
    if (len <= 0)
        return {};
    long e = std::min(size, b + long(len));
    return s.substr(size_t(b), size_t(e - b));
}

std::string_view substr(std::string_view s, int start) { return substr(s, start, INT_MAX); }

int getchar(std::string_view s, int n)
{
    if (n < 0 || size_t(n) >= s.size())
        return 0;
    // Going through unsigned char makes bytes above 127 read as 128..255 rather than negative.
    return int(static_cast<unsigned char>(s[size_t(n)]));
}

namespace {

// strtol and strtof want a terminated string; numbers never need more than a
// short prefix of the text, so a bounded stack copy keeps this allocation-free.
struct CString {
    char buf[256];
    explicit CString(std::string_view s)
    {
        // At most 255 bytes are kept, leaving room for the terminator.
        size_t n = std::min(s.size(), sizeof(buf) - 1);
        std::memcpy(buf, s.data(), n);
        buf[n] = '\0';
    }
};

}  // namespace

int stoi(std::string_view s)
{
    CString c(s);
    errno = 0;
    long v = std::strtol(c.buf, nullptr, 10);
    // When the value is out of range, strtol saturates at LONG_MAX or LONG_MIN; the clamp then
    // brings it into int range.
    return int(std::clamp<long>(v, INT_MIN, INT_MAX));
}

float stof(std::string_view s)
{
    CString c(s);
    return std::strtof(c.buf, nullptr);
}

int split(std::string_view s, std::string_view* results, int capacity, std::string_view sep, int maxpieces)
{
    // Asking for zero pieces writes nothing.
    if (maxpieces == 0)
        return 0;
    // Cuts made before the rest goes whole into the last piece; -1: no limit.
    const int maxsplit = maxpieces > 0 ? maxpieces - 1 : -1;
    int n = 0;
    // Pieces past capacity are still counted but not stored; the return value is capped.
    auto emit = [&](std::string_view piece) {
        if (n < capacity)
            results[n] = piece;
        ++n;
    };
    if (sep.empty()) {
        auto isSpace = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
        size_t i = 0;
        int splits = 0;
        while (i < s.size()) {
            while (i < s.size() && isSpace(s[i]))
                ++i;
            if (i >= s.size())
                break;
            // Example: "a b  c " with maxpieces 2 gives "a" and then "b  c", with the trailing
            // space trimmed.
            if (maxsplit >= 0 && splits >= maxsplit) {
                size_t end = s.size();
                while (end > i && isSpace(s[end - 1]))
                    --end;
                emit(s.substr(i, end - i));
                break;
            }
            size_t j = i;
            while (j < s.size() && !isSpace(s[j]))
                ++j;
            emit(s.substr(i, j - i));
            ++splits;
            i = j;
        }
    } else {
        size_t start = 0;
        int splits = 0;
        for (;;) {
            // With an explicit separator, empty pieces are kept: "a,,b" split at "," gives "a",
            // "", "b", and "" gives one empty piece, whereas the whitespace mode gives none for
            // "".
            size_t pos = (maxsplit >= 0 && splits >= maxsplit) ? std::string_view::npos : s.find(sep, start);
            if (pos == std::string_view::npos) {
                emit(s.substr(start));
                break;
            }
            emit(s.substr(start, pos - start));
            start = pos + sep.size();
            ++splits;
        }
    }
    return std::min(n, capacity);
}

int hashString(std::string_view s)
{
    if (s.empty())
        return 0;
    // The hash is truncated to 32 bits and reinterpreted as a signed int.
    return int(uint32_t(OIIO::Strutil::strhash(s)));
}

}  // namespace zosl::stdlib
