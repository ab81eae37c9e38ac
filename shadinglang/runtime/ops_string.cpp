// String ops and the message ops: printf/format/fprintf/error/warning with
// the language's formatting, and the string library.

#include <cstdio>
#include <mutex>

#include <OpenImageIO/strutil.h>

#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/stdlib/noise.h"
#include "shadinglang/stdlib/strings.h"

namespace OSL::pvt {

namespace sl = zosl::stdlib;

std::string closure_to_string(Exec& e, const ClosureColor* c);  // ops_closure.cpp

// Format arguments past the first 64 are dropped by the loop condition below.
static constexpr int kMaxFormatArgs = 64;

// Formats args [first, nargs) of `in` with the format string at `fmtarg`
// into out (reused storage, so steady-state shading does not allocate).
static void format_args(Exec& e, const Instr& in, int fmtarg, std::string& out)
{
    sl::FormatArg args[kMaxFormatArgs];
    const char* closure_text[kMaxFormatArgs];
    std::string closure_store[4];
    int nclosures = 0;
    int n = 0;
    for (int i = fmtarg + 1; i < in.nargs && n < kMaxFormatArgs; ++i) {
        const Operand& o = e.arg(in, i);
        // An array operand becomes one FormatArg that covers all its elements, not one per
        // element.
        int count = o.elements();
        switch (o.kind) {
        case Kind::Int: args[n++] = sl::FormatArg::ofInt(iptr(e, o), count); break;
        case Kind::Float: args[n++] = sl::FormatArg::ofFloat(fptr(e, o), count); break;
        case Kind::Triple: args[n++] = sl::FormatArg::ofTriple(fptr(e, o), count); break;
        case Kind::Matrix: args[n++] = sl::FormatArg::ofMatrix(fptr(e, o), count); break;
        case Kind::String:
            // A string operand's ustring storage is read as an array of char pointers, which the
            // assert ties to a ustring being exactly one pointer wide.
            static_assert(sizeof(ustring) == sizeof(const char*));
            args[n++] = sl::FormatArg::ofString(reinterpret_cast<const char* const*>(sptr(e, o)), count);
            break;
        case Kind::Closure: {
            std::string& s = closure_store[nclosures < 4 ? nclosures : 3];
            s = closure_to_string(e, *cptr(e, o));
            // The closure's text pointer is parked in closure_text[n], so this FormatArg points at
            // a char pointer the same way a string operand's does.
            closure_text[n] = s.c_str();
            args[n] = sl::FormatArg::ofString(&closure_text[n], 1);
            ++n;
            ++nclosures;
            break;
        }
        // Operands of other kinds add no FormatArg, so the arguments after them shift down one
        // slot.
        default: break;
        }
    }
    // out is the context's reused scratch string, so it is cleared before the new text is written.
    out.clear();
    ustring fmt = *sptr(e, e.arg(in, fmtarg));
    sl::formatTo(out, fmt.string(), std::span<const sl::FormatArg>(args, n));
}

static void op_printf(Exec& e, const Instr& in)
{
    // Each message op formats into the context's scratch string. printf and error take the format
    // at argument 0, while format and fprintf take it at argument 1 after the result or file name.
    std::string& s = e.ctx->scratch();
    format_args(e, in, 0, s);
    e.ss->message(s);
}
static void op_format(Exec& e, const Instr& in)
{
    std::string& s = e.ctx->scratch();
    format_args(e, in, 1, s);
    *sptr(e, e.arg(in, 0)) = ustring(s);
}
static void op_fprintf(Exec& e, const Instr& in)
{
    std::string& s = e.ctx->scratch();
    format_args(e, in, 1, s);
    // One static mutex serves all callers, so appends from concurrent shading never interleave.
    // The file is reopened in append mode on each call, and if opening fails the text is dropped
    // without a report.
    static std::mutex file_mutex;
    std::lock_guard<std::mutex> lock(file_mutex);
    ustring fname = *sptr(e, e.arg(in, 0));
    if (FILE* f = std::fopen(fname.c_str() ? fname.c_str() : "", "a")) {
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
    }
}
static void op_error(Exec& e, const Instr& in)
{
    std::string& s = e.ctx->scratch();
    format_args(e, in, 0, s);
    shader_error(e, in, s);
}
static void op_warning(Exec& e, const Instr& in)
{
    std::string& s = e.ctx->scratch();
    format_args(e, in, 0, s);
    shader_warning(e, in, s);
}

// A ustring whose c_str() is null becomes an empty view rather than a view built from a null
// pointer.
static std::string_view sv(ustring u) { return u.c_str() ? std::string_view(u.c_str(), u.length()) : std::string_view(); }

static void op_concat(Exec& e, const Instr& in)
{
    std::string& s = e.ctx->scratch();
    s.clear();
    // Arguments from 1 onward are appended in order, then the joined text is interned into the
    // result at argument 0.
    for (int i = 1; i < in.nargs; ++i)
        s += sv(*sptr(e, e.arg(in, i)));
    *sptr(e, e.arg(in, 0)) = ustring(s);
}
static void op_strlen(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = sl::strlen(sv(*sptr(e, e.arg(in, 1)))); }
static void op_startswith(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = sl::startswith(sv(*sptr(e, e.arg(in, 1))), sv(*sptr(e, e.arg(in, 2))));
}
static void op_endswith(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = sl::endswith(sv(*sptr(e, e.arg(in, 1))), sv(*sptr(e, e.arg(in, 2))));
}
static void op_substr(Exec& e, const Instr& in)
{
    std::string_view s = sv(*sptr(e, e.arg(in, 1)));
    int start = geti(e, e.arg(in, 2));
    // The length is optional, so with three arguments the substring runs from start to the end.
    std::string_view r = in.nargs > 3 ? sl::substr(s, start, geti(e, e.arg(in, 3))) : sl::substr(s, start);
    *sptr(e, e.arg(in, 0)) = ustring(r);
}
static void op_getchar(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = sl::getchar(sv(*sptr(e, e.arg(in, 1))), geti(e, e.arg(in, 2)));
}
static void op_stoi(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = sl::stoi(sv(*sptr(e, e.arg(in, 1)))); }
static void op_stof(Exec& e, const Instr& in) { setf(e, e.arg(in, 0), 0, sl::stof(sv(*sptr(e, e.arg(in, 1))))); }
static void op_split(Exec& e, const Instr& in)
{
    // split(str, results[], sep = "", maxpieces = no limit)
    const Operand& res = e.arg(in, 2);
    std::string_view pieces[256];
    // The number of pieces is capped by the results array's length and by the 256-entry buffer.
    int cap = std::min(res.elements(), 256);
    std::string_view sep = in.nargs > 3 ? sv(*sptr(e, e.arg(in, 3))) : std::string_view();
    int maxpieces = in.nargs > 4 ? geti(e, e.arg(in, 4)) : -1;
    int n = sl::split(sv(*sptr(e, e.arg(in, 1))), pieces, cap, sep, maxpieces);
    for (int i = 0; i < n; ++i)
        sptr(e, res)[i] = ustring(pieces[i]);
    *iptr(e, e.arg(in, 0)) = n;
}
static void op_hash(Exec& e, const Instr& in)
{
    const Operand& a = e.arg(in, 1);
    if (a.kind == Kind::String) {
        *iptr(e, e.arg(in, 0)) = sl::hashString(sv(*sptr(e, a)));
        return;
    }
    float x[4];
    int dims = 0;
    // Non-string hashes gather up to four float components across all arguments. For example,
    // hash(point, float) fills x with 3 + 1 = 4 values and calls hashCoords(4, x).
    for (int i = 1; i < in.nargs && dims < 4; ++i) {
        const Operand& o = e.arg(in, i);
        for (int c = 0; c < o.ncomp && dims < 4; ++c)
            x[dims++] = getf(e, o, c);
    }
    *iptr(e, e.arg(in, 0)) = (a.kind == Kind::Int && in.nargs == 2) ? sl::hashInt(geti(e, a))
                                                                    : sl::hashCoords(dims, x);
}
template<bool Whole> static void op_regex(Exec& e, const Instr& in)
{
    // regex_search(subject, [results,] regex)
    std::string_view subject = sv(*sptr(e, e.arg(in, 1)));
    int* results = nullptr;
    int nresults = 0;
    int rarg = 2;
    // With four arguments, argument 2 is the results array and the pattern moves to argument 3.
    // Whole is false for regex_search and true for regex_match.
    if (in.nargs == 4) {
        results = iptr(e, e.arg(in, 2));
        nresults = e.arg(in, 2).elements();
        rarg = 3;
    }
    std::string err;
    int r = sl::regexSearch(subject, sv(*sptr(e, e.arg(in, rarg))), Whole, results, nresults, &err);
    // An error is reported, but r is still stored in the result.
    if (!err.empty())
        shader_error(e, in, err);
    *iptr(e, e.arg(in, 0)) = r;
}

// N arguments at least; bit i of Strings marks argument i as a string.
template<OpFn F, int N, unsigned Strings> static OpFn sel_k(const Operand* a, int n)
{
    // Only the first 32 arguments can be constrained by the mask. For example, 6u sets bits 1 and
    // 2, so arguments 1 and 2 must be strings.
    if (n < N)
        return nullptr;
    for (int i = 0; i < n && i < 32; ++i)
        if (((Strings >> i) & 1u) && a[i].kind != Kind::String)
            return nullptr;
    return F;
}
static OpFn sel_printf(const Operand* a, int n) { return n >= 1 && a[0].kind == Kind::String ? op_printf : nullptr; }
static OpFn sel_format(const Operand* a, int n)
{
    return n >= 2 && a[0].kind == Kind::String && a[1].kind == Kind::String ? op_format : nullptr;
}
static OpFn sel_strings(const Operand* a, int n)
{
    // concat is accepted only when every argument, including the result, is a string.
    for (int i = 1; i < n; ++i)
        if (a[i].kind != Kind::String)
            return nullptr;
    return n >= 1 && a[0].kind == Kind::String ? op_concat : nullptr;
}

void register_string_ops()
{
    add_op("printf", sel_printf, OpSideEffect);
    add_op("format", sel_format, OpPure);
    add_op("fprintf", sel_k<op_fprintf, 2, 3u>, OpSideEffect);
    add_op("error", sel_k<op_error, 1, 1u>, OpSideEffect);
    add_op("warning", sel_k<op_warning, 1, 1u>, OpSideEffect);
    add_op("concat", sel_strings, OpPure);
    add_op("strlen", sel_k<op_strlen, 2, 2u>, OpPure);
    add_op("startswith", sel_k<op_startswith, 3, 6u>, OpPure);
    add_op("endswith", sel_k<op_endswith, 3, 6u>, OpPure);
    add_op("substr", sel_k<op_substr, 3, 3u>, OpPure);
    add_op("getchar", sel_k<op_getchar, 3, 2u>, OpPure);
    add_op("stoi", sel_k<op_stoi, 2, 2u>, OpPure);
    add_op("stof", sel_k<op_stof, 2, 2u>, OpPure);
    // split and both regex ops are registered with flags 0 rather than OpPure, and each can write
    // an array argument besides argument 0.
    add_op("split", sel_k<op_split, 3, 6u>, 0);
    add_op("hash", sel_k<op_hash, 2, 0u>, OpPure);
    add_op("regex_search", sel_k<op_regex<false>, 3, 2u>, 0);
    add_op("regex_match", sel_k<op_regex<true>, 3, 2u>, 0);
}

}  // namespace OSL::pvt
