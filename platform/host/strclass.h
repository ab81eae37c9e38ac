/*
 * Wraps std::wstring and std::string with the host's string interface. Each converts to the other
 * through the UTF-8 functions declared at the bottom, and a null pointer given to any constructor
 * or assignment becomes an empty string.
 */
#pragma once
// WStr and CStr: the host's wide and narrow strings. CStr holds UTF-8; WStr holds
// wide characters and converts to and from UTF-8 and UTF-16 losslessly.
#include <string>
#include <string_view>

#include "platform/host/maxtypes.h"

class CStr;

class WStr {
public:
    WStr() = default;
    WStr(const MCHAR* s) : s_(s ? s : L"") {}
    WStr(std::wstring s) : s_(std::move(s)) {}

    const MCHAR* data() const { return s_.c_str(); }
    // The pointer stays valid only until s_ is next modified or destroyed.
    operator const MCHAR*() const { return s_.c_str(); }
    int Length() const { return int(s_.size()); }
    int length() const { return Length(); }
    // True for an empty string as well, since null input is stored as empty.
    bool isNull() const { return s_.empty(); }
    const std::wstring& str() const { return s_; }
    std::wstring& str() { return s_; }

    WStr& operator=(const MCHAR* s) { s_ = s ? s : L""; return *this; }
    WStr& operator+=(const WStr& o) { s_ += o.s_; return *this; }
    WStr operator+(const WStr& o) const { return WStr(s_ + o.s_); }
    bool operator==(const WStr& o) const { return s_ == o.s_; }
    bool operator<(const WStr& o) const { return s_ < o.s_; }
    // Not range-checked; i must lie in [0, Length()], and Length() gives the terminating zero.
    MCHAR operator[](int i) const { return s_[size_t(i)]; }

    // printf-style formatting into this string.
    int printf(const MCHAR* format, ...);

    std::string ToUTF8() const;
    std::u16string ToUTF16() const;
    CStr ToCStr() const;
    static WStr FromUTF8(std::string_view utf8);
    static WStr FromUTF16(std::u16string_view utf16);
    // A null pointer converts as an empty string.
    static WStr FromCStr(const char* utf8) { return FromUTF8(utf8 ? utf8 : ""); }

private:
    std::wstring s_;
};

class CStr {
public:
    CStr() = default;
    CStr(const char* s) : s_(s ? s : "") {}
    CStr(std::string s) : s_(std::move(s)) {}

    const char* data() const { return s_.c_str(); }
    operator const char*() const { return s_.c_str(); }
    int Length() const { return int(s_.size()); }
    bool isNull() const { return s_.empty(); }
    const std::string& str() const { return s_; }
    bool operator==(const CStr& o) const { return s_ == o.s_; }
    CStr& operator+=(const CStr& o) { s_ += o.s_; return *this; }

    // Invalid UTF-8 in s_ turns into U+FFFD characters.
    WStr ToWStr() const { return WStr::FromUTF8(s_); }
    std::string ToUTF8() const { return s_; }
    // Goes through WStr, so a null pointer gives an empty CStr.
    static CStr FromMCHAR(const MCHAR* s) { return WStr(s).ToCStr(); }

private:
    std::string s_;
};

using MSTR = WStr;
using TSTR = WStr;

// Wide text to UTF-8 and back; invalid input becomes U+FFFD rather than failing.
std::string ToUTF8(std::wstring_view w);
std::wstring FromUTF8(std::string_view s);
