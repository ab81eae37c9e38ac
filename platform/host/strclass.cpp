/*
 * Converts between wide strings and UTF-8 or UTF-16 one code point at a time, turning unencodable
 * or malformed units into U+FFFD instead of failing. It also formats into a WStr through a growing
 * buffer.
 */
#include "platform/host/strclass.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

namespace {

void appendUTF8(std::string& out, char32_t c) {
    // U+00E9 takes the two-byte branch: 0xC0 | 0x03 and 0x80 | 0x29 give C3 A9.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes one code point at s[i], advancing i; malformed sequences give U+FFFD.
char32_t decodeUTF8(std::string_view s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    // The lead byte picks the count of continuation bytes; a stray continuation byte (0x80 to
    // 0xBF), or 0xF8 and above, is rejected after consuming only itself.
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || c >= 0xF8) return 0xFFFD;
    char32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // A truncated sequence stops before the offending byte, so that byte is decoded afresh on
        // the next call.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms such as C0 80 decode below the minimum for their length and are rejected, as
    // are surrogates.
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

} // namespace

std::string ToUTF8(std::wstring_view w) {
    std::string out;
    out.reserve(w.size());
    for (wchar_t c : w) appendUTF8(out, char32_t(c));
    return out;
}

std::wstring FromUTF8(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) out += wchar_t(decodeUTF8(s, i));
    return out;
}

std::string WStr::ToUTF8() const { return ::ToUTF8(s_); }
CStr WStr::ToCStr() const { return CStr(::ToUTF8(s_)); }
WStr WStr::FromUTF8(std::string_view utf8) { return WStr(::FromUTF8(utf8)); }

std::u16string WStr::ToUTF16() const {
    std::u16string out;
    for (wchar_t wc : s_) {
        char32_t c = char32_t(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            // U+1F600 becomes 0xF600 after the subtraction, which gives D83D and DE00.
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

WStr WStr::FromUTF16(std::u16string_view u) {
    std::wstring out;
    for (size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        // Only a high surrogate followed by a low one is joined; either half alone becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out += wchar_t(c);
    }
    return WStr(std::move(out));
}

int WStr::printf(const MCHAR* format, ...) {
    std::vector<wchar_t> buf(256);
    for (;;) {
        va_list args;
        // va_start is redone on each pass because vswprintf consumes the list.
        va_start(args, format);
        const int n = std::vswprintf(buf.data(), buf.size(), format, args);
        va_end(args);
        if (n >= 0) {
            s_.assign(buf.data(), size_t(n));
            return n;
        }
        // A short buffer and a bad format both give a negative result, so the buffer grows 256,
        // 1024, 4096 and onward. The call gives up after a 4194304-character attempt fails,
        // leaving s_ unchanged.
        if (buf.size() > (1u << 20)) return -1;  // a format error, not a short buffer
        buf.resize(buf.size() * 4);
    }
}
