/*
 * Expands printf-style format text in which each conversion consumes one FormatArg, and that
 * argument may hold several scalars. formatTo copies literal runs, turns "%%" into '%', and hands
 * each '%' to parseSpec. parseSpec rebuilds the C spec without its length modifiers. appendArg
 * then writes every element of the argument through appendInt, appendFloat or appendString, which
 * build a snprintf format via appendPrintf. When a conversion has no argument left, formatting
 * stops and the error is reported.
 */
#include "shadinglang/stdlib/strings.h"

#include <cstdio>
#include <cstring>

namespace zosl::stdlib {

namespace {

// One parsed conversion: the C spec without its conversion letter.
struct Spec {
    // parseSpec stores at most 30 characters here, which leaves room for the conversion letter and
    // the terminator that the appenders add after len; the array itself is never null-terminated.
    char text[32];  // "%-08.3" etc.
    size_t len = 0;
    char conv = 0;
};

// 'c' counts as an integer conversion, so a float printed with %c is truncated to int first.
bool isIntConv(char c) { return c == 'd' || c == 'i' || c == 'o' || c == 'x' || c == 'X' || c == 'u' || c == 'c'; }
bool isFloatConv(char c)
{
    return c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 'a' || c == 'A';
}

// Parses "%[flags][width][.precision][length]conv" at fmt[i] ('%'); returns
// the index after it, or i when the text is not a complete conversion.
size_t parseSpec(std::string_view fmt, size_t i, Spec& spec)
{
    size_t j = i + 1;
    spec.len = 0;
    spec.text[spec.len++] = '%';
    // Once 30 characters are held, further flags or digits are dropped, but j still moves past
    // them, so the parse position stays correct.
    auto take = [&](char c) {
        if (spec.len < sizeof(spec.text) - 2)
            spec.text[spec.len++] = c;
    };
    while (j < fmt.size() && std::strchr("-+ #0", fmt[j]))
        take(fmt[j++]);
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9')
        take(fmt[j++]);
    if (j < fmt.size() && fmt[j] == '.') {
        take(fmt[j++]);
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9')
            take(fmt[j++]);
    }
    // Length modifiers mean nothing here: every int is 32 bits, every float a float.
    while (j < fmt.size() && std::strchr("hlLqjzt", fmt[j]))
        ++j;
    // A spec that runs to the end of the text, such as a trailing "%5", returns i; formatTo then
    // prints '%' literally and copies "5" as plain text.
    if (j >= fmt.size())
        return i;
    char c = fmt[j];
    if (!isIntConv(c) && !isFloatConv(c) && c != 's')
        return i;
    spec.conv = c;
    return j + 1;
}

// Formats into a 256-byte stack buffer first. If the result is longer, out grows by n + 1 so
// snprintf has room for its terminator, and is then trimmed back by 1. For example, n = 300
// formats twice. A negative n appends nothing.
void appendPrintf(std::string& out, const char* cfmt, auto value)
{
    char buf[256];
    int n = std::snprintf(buf, sizeof(buf), cfmt, value);
    if (n < 0)
        return;
    if (size_t(n) < sizeof(buf)) {
        out.append(buf, size_t(n));
        return;
    }
    size_t at = out.size();
    out.resize(at + size_t(n) + 1);
    std::snprintf(out.data() + at, size_t(n) + 1, cfmt, value);
    out.resize(at + size_t(n));
}

// Formats one scalar with the conversion, converting between int and float
// when the argument's kind differs from what the conversion expects.
void appendInt(std::string& out, const Spec& spec, int v)
{
    char cfmt[40];
    std::memcpy(cfmt, spec.text, spec.len);
    if (isFloatConv(spec.conv)) {
        cfmt[spec.len] = spec.conv;
        cfmt[spec.len + 1] = '\0';
        appendPrintf(out, cfmt, double(v));
        return;
    }
    // %s with an int becomes %d with the same flags, so "%5s" with 7 prints "    7".
    cfmt[spec.len] = spec.conv == 's' ? 'd' : spec.conv;
    cfmt[spec.len + 1] = '\0';
    appendPrintf(out, cfmt, v);
}

void appendFloat(std::string& out, const Spec& spec, float v)
{
    char cfmt[40];
    std::memcpy(cfmt, spec.text, spec.len);
    if (isIntConv(spec.conv)) {
        cfmt[spec.len] = spec.conv;
        cfmt[spec.len + 1] = '\0';
        appendPrintf(out, cfmt, int(v));
        return;
    }
    // %s with a float becomes %g; the reverse case above prints int(v), truncated toward zero, so
    // 2.9 under %d gives 2.
    cfmt[spec.len] = spec.conv == 's' ? 'g' : spec.conv;
    cfmt[spec.len + 1] = '\0';
    appendPrintf(out, cfmt, double(v));
}

void appendString(std::string& out, const Spec& spec, const char* s)
{
    char cfmt[40];
    std::memcpy(cfmt, spec.text, spec.len);
    cfmt[spec.len] = 's';
    cfmt[spec.len + 1] = '\0';
    // len 1 means only '%' was parsed: no flags, width or precision.
    if (spec.len == 1) {  // plain %s: no need to go through printf
        out.append(s ? s : "");
        return;
    }
    appendPrintf(out, cfmt, s ? s : "");
}

void appendArg(std::string& out, const Spec& spec, const FormatArg& arg)
{
    // Elements per item: 3 for Triple, 16 for Matrix, 1 otherwise. A count of 2 Triples under
    // "%.1f" prints six numbers separated by single spaces, and the default branch sends every
    // non-Int, non-String kind to appendFloat.
    int per = 1;
    switch (arg.kind) {
    case FormatArgKind::Triple: per = 3; break;
    case FormatArgKind::Matrix: per = 16; break;
    default: break;
    }
    int total = arg.count * per;
    for (int k = 0; k < total; ++k) {
        if (k > 0)
            out.push_back(' ');
        switch (arg.kind) {
        case FormatArgKind::Int: appendInt(out, spec, static_cast<const int*>(arg.data)[k]); break;
        case FormatArgKind::String: appendString(out, spec, static_cast<const char* const*>(arg.data)[k]); break;
        default: appendFloat(out, spec, static_cast<const float*>(arg.data)[k]); break;
        }
    }
}

}  // namespace

bool formatTo(std::string& out, std::string_view fmt, std::span<const FormatArg> args, std::string* error)
{
    size_t next = 0;
    size_t i = 0;
    while (i < fmt.size()) {
        size_t pct = fmt.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, pct - i));
        if (pct + 1 < fmt.size() && fmt[pct + 1] == '%') {
            out.push_back('%');
            i = pct + 2;
            continue;
        }
        Spec spec;
        size_t after = parseSpec(fmt, pct, spec);
        if (after == pct) {  // not a conversion: keep the text as written
            out.push_back('%');
            i = pct + 1;
            continue;
        }
        // out keeps everything written before this conversion. Arguments left over after the last
        // conversion are ignored.
        if (next >= args.size()) {
            if (error)
                *error = "format \"" + std::string(fmt) + "\" has more conversions than arguments";
            return false;
        }
        appendArg(out, spec, args[next++]);
        i = after;
    }
    return true;
}

std::string format(std::string_view fmt, std::span<const FormatArg> args, std::string* error)
{
    std::string out;
    // The success flag is dropped, so a failed format returns its partial text.
    formatTo(out, fmt, args, error);
    return out;
}

}  // namespace zosl::stdlib
