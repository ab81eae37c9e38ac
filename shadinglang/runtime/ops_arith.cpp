// Assignment, arithmetic, comparison, bitwise and logical ops, component and
// array access, and the triple constructors without a space name.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shadinglang/runtime/opcodes.h"

namespace OSL::pvt {

// ---- assignment with conversion ----

static size_t unit_size(Kind k) { return (k == Kind::String || k == Kind::Closure) ? 8 : 4; }

void copy_convert(Exec& e, const Operand& d, const Operand& s)
{
    // Copies only as many elements as both operands hold, so a longer destination array keeps its
    // remaining elements unchanged.
    int n = std::min(d.elements(), s.elements());
    switch (d.kind) {
    case Kind::Int:
        // An int destination takes an int source as it is, or else the first component of each
        // source element (index k * ncomp), truncated toward zero: a triple (2.7, 5, 6) gives 2.
        for (int k = 0; k < n; ++k)
            iptr(e, d)[k] = s.kind == Kind::Int ? iptr(e, s)[k] : int(fptr(e, s)[k * s.ncomp]);
        return;
    case Kind::Float:
    case Kind::Triple:
        // When the kinds match, values are copied as raw floats. Derivatives sit dstride and 2 *
        // dstride floats past the values. They are copied if both operands carry them, and zeroed
        // in the destination if only it does, so no stale dx/dy survive. A source's derivatives
        // are dropped when the destination has none.
        if (s.kind == d.kind) {
            size_t bytes = sizeof(float) * d.ncomp * n;
            std::memcpy(fptr(e, d), fptr(e, s), bytes);
            if (d.dstride) {
                if (s.dstride) {
                    std::memcpy(fptr(e, d) + d.dstride, fptr(e, s) + s.dstride, bytes);
                    std::memcpy(fptr(e, d) + 2 * d.dstride, fptr(e, s) + 2 * s.dstride, bytes);
                } else {
                    std::memset(fptr(e, d) + d.dstride, 0, bytes);
                    std::memset(fptr(e, d) + 2 * d.dstride, 0, bytes);
                }
            }
            return;
        }
        // Mixed numeric kinds go component by component through getdf/setdf, with k choosing the
        // element; any other source kind leaves the destination untouched.
        if (s.kind == Kind::Int || s.kind == Kind::Float || s.kind == Kind::Triple) {
            for (int k = 0; k < n; ++k)
                for (int c = 0; c < d.ncomp; ++c)
                    setdf(e, d, c, getdf(e, s, c, k), k);
        }
        return;
    case Kind::Matrix:
        if (s.kind == Kind::Matrix) {
            // Each matrix element is 16 floats, 64 bytes.
            std::memcpy(fptr(e, d), fptr(e, s), 64 * n);
        } else if (s.kind == Kind::Int || s.kind == Kind::Float) {
            // A number becomes that number times the identity (2 gives diag(2,2,2,2)), written to
            // the first element only.
            float f = getf(e, s);
            getm(e, d) = Matrix44(f, 0, 0, 0, 0, f, 0, 0, 0, 0, f, 0, 0, 0, 0, f);
        }
        return;
    case Kind::String:
    case Kind::Closure:
        // String and closure values are 8-byte units, copied as raw bytes. A closure assigned from
        // any other kind has every element cleared to null; a string assigned from any other kind
        // is left as it was.
        if (s.kind == d.kind)
            std::memcpy(e.heap + d.off, e.heap + s.off, unit_size(d.kind) * n);
        else if (d.kind == Kind::Closure)
            for (int k = 0; k < d.elements(); ++k)
                cptr(e, d)[k] = nullptr;
        return;
    case Kind::Struct: return;
    }
}

static void op_assign(Exec& e, const Instr& in) { copy_convert(e, e.arg(in, 0), e.arg(in, 1)); }
// Handles a float with derivatives on both sides: value, dx and dy, with no loop and no
// conversion.
static void op_assign_ff(Exec& e, const Instr& in)
{
    const Operand &d = e.arg(in, 0), &s = e.arg(in, 1);
    float* dp = fptr(e, d);
    const float* sp = fptr(e, s);
    dp[0] = sp[0];
    dp[d.dstride] = sp[s.dstride];
    dp[2 * d.dstride] = sp[2 * s.dstride];
}
static void op_assign_tt(Exec& e, const Instr& in)
{
    const Operand &d = e.arg(in, 0), &s = e.arg(in, 1);
    float* dp = fptr(e, d);
    const float* sp = fptr(e, s);
    for (int i = 0; i < 3; ++i) {
        dp[i] = sp[i];
        dp[d.dstride + i] = sp[s.dstride + i];
        dp[2 * d.dstride + i] = sp[2 * s.dstride + i];
    }
}
static void op_assign_ii(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = *iptr(e, e.arg(in, 1)); }

// The fast handlers apply only to non-array operands: the float and triple ones need derivative
// strides on both sides, the int one copies a single int. Everything else goes through
// copy_convert.
static OpFn sel_assign(const Operand* a, int n)
{
    if (n != 2)
        return nullptr;
    const Operand &d = a[0], &s = a[1];
    if (d.arraylen == 0 && s.arraylen == 0) {
        if (d.kind == Kind::Float && s.kind == Kind::Float && d.dstride && s.dstride)
            return op_assign_ff;
        if (d.kind == Kind::Triple && s.kind == Kind::Triple && d.dstride && s.dstride)
            return op_assign_tt;
        if (d.kind == Kind::Int && s.kind == Kind::Int)
            return op_assign_ii;
    }
    return op_assign;
}

// ---- binary arithmetic ----

struct AddF {
    static DF f(const DF& a, const DF& b) { return a + b; }
    // Integer arithmetic goes through unsigned so that overflow wraps instead of being undefined:
    // INT_MAX + 1 gives INT_MIN.
    static int i(int a, int b) { return int(unsigned(a) + unsigned(b)); }
};
struct SubF {
    static DF f(const DF& a, const DF& b) { return a - b; }
    static int i(int a, int b) { return int(unsigned(a) - unsigned(b)); }
};
struct MulF {
    static DF f(const DF& a, const DF& b) { return a * b; }
    static int i(int a, int b) { return int(unsigned(a) * unsigned(b)); }
};
struct DivF {
    static DF f(const DF& a, const DF& b) { return safe_div(a, b); }
    static int i(int a, int b)
    {
        // An integer divided by zero gives 0. A divisor of -1 negates through unsigned, because
        // INT_MIN / -1 would overflow; the result wraps to INT_MIN.
        if (b == 0)
            return 0;
        if (b == -1)
            return int(0u - unsigned(a));
        return a / b;
    }
};
struct ModF {
    // Floored modulo, so the sign follows the divisor: -1 mod 3 has q = floor(-1/3) = -1 and gives
    // -1 - 3·(-1) = 2. The derivatives treat q as a constant. A zero divisor gives 0 with zero
    // derivatives.
    static DF f(const DF& a, const DF& b)
    {
        if (b.val == 0.0f)
            return DF(0.0f);
        float q = std::floor(a.val / b.val);
        return DF(a.val - b.val * q, a.dx - q * b.dx, a.dy - q * b.dy);
    }
    static int i(int a, int b)
    {
        // A divisor of -1 answers 0, its true remainder, without evaluating INT_MIN % -1.
        // Otherwise C++ % truncates, so the sign follows the dividend: -1 % 3 gives -1 here,
        // unlike the float form.
        if (b == 0 || b == -1)
            return 0;
        return a % b;
    }
};

template<class F> static void bin_int(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = F::i(geti(e, e.arg(in, 1)), geti(e, e.arg(in, 2)));
}
// Handles three floats that all carry derivatives. It reads value, dx and dy at 0, dstride and
// 2·dstride, and writes all three to the result.
template<class F> static void bin_fff(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1), &b = e.arg(in, 2);
    const float* ap = fptr(e, a);
    const float* bp = fptr(e, b);
    DF v = F::f(DF(ap[0], ap[a.dstride], ap[2 * a.dstride]), DF(bp[0], bp[b.dstride], bp[2 * b.dstride]));
    float* rp = fptr(e, r);
    rp[0] = v.val;
    rp[r.dstride] = v.dx;
    rp[2 * r.dstride] = v.dy;
}
template<class F> static void bin_gen(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1), &b = e.arg(in, 2);
    // Runs once per result component. Each operand is read at component c through getdf, which
    // brings mixed int, float and triple operands to the same footing.
    for (int c = 0; c < r.ncomp; ++c)
        setdf(e, r, c, F::f(getdf(e, a, c), getdf(e, b, c)));
}

// Triple / triple: a zero divisor vector gives zero, otherwise components
// divide as they are.
static void div_triple(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1), &b = e.arg(in, 2);
    // The zero test applies to the whole vector. (0,0,0) clears the result, while (0,1,2) still
    // divides component by component through div_unsafe.
    Vec3 bv = getv(e, b);
    if (bv == Vec3(0.0f)) {
        for (int c = 0; c < 3; ++c)
            setf(e, r, c, 0.0f);
        return;
    }
    for (int c = 0; c < 3; ++c)
        setdf(e, r, c, div_unsafe(getdf(e, a, c), getdf(e, b, c)));
}

static void mul_mm(Exec& e, const Instr& in)
{
    getm(e, e.arg(in, 0)) = getm(e, e.arg(in, 1)) * getm(e, e.arg(in, 2));
}
static void mul_mf(Exec& e, const Instr& in)
{
    const Operand &a = e.arg(in, 1), &b = e.arg(in, 2);
    // The matrix may be either operand; the other operand is taken as the scalar.
    const Operand& m = a.kind == Kind::Matrix ? a : b;
    const Operand& f = a.kind == Kind::Matrix ? b : a;
    getm(e, e.arg(in, 0)) = getm(e, m) * getf(e, f);
}
static void div_mm(Exec& e, const Instr& in)
{
    // A / B is A times the inverse of B.
    Matrix44 b = getm(e, e.arg(in, 2));
    getm(e, e.arg(in, 0)) = getm(e, e.arg(in, 1)) * b.inverse();
}
static void div_mf(Exec& e, const Instr& in)
{
    float f = getf(e, e.arg(in, 2));
    // Division by a zero scalar gives the zero matrix rather than infinities.
    getm(e, e.arg(in, 0)) = f == 0.0f ? Matrix44(0.0f) : getm(e, e.arg(in, 1)) * (1.0f / f);
}
static void div_fm(Exec& e, const Instr& in)
{
    Matrix44 b = getm(e, e.arg(in, 2));
    // f / M is computed as the inverse of M scaled by f.
    getm(e, e.arg(in, 0)) = b.inverse() * getf(e, e.arg(in, 1));
}
static void add_mm(Exec& e, const Instr& in)
{
    getm(e, e.arg(in, 0)) = getm(e, e.arg(in, 1)) + getm(e, e.arg(in, 2));
}
static void sub_mm(Exec& e, const Instr& in)
{
    getm(e, e.arg(in, 0)) = getm(e, e.arg(in, 1)) - getm(e, e.arg(in, 2));
}

template<class F> static OpFn sel_binary(const Operand* a, int n)
{
    // Checks run in order. All-int operands use the integer rules (wrapping, divide by zero gives
    // 0). All-float operands with derivatives use bin_fff. Any other numeric mix uses bin_gen in
    // float: int + float is computed as floats. Matrices, strings and closures fail is_fl and get
    // null.
    if (n != 3)
        return nullptr;
    if (a[0].kind == Kind::Int && a[1].kind == Kind::Int && a[2].kind == Kind::Int)
        return bin_int<F>;
    if (a[0].kind == Kind::Float && a[1].kind == Kind::Float && a[2].kind == Kind::Float
        && a[0].dstride && a[1].dstride && a[2].dstride)
        return bin_fff<F>;
    if (is_fl(a[0]) && is_fl(a[1]) && is_fl(a[2]))
        return bin_gen<F>;
    return nullptr;
}

static OpFn sel_add(const Operand* a, int n)
{
    // A closure result goes to closure arithmetic before any numeric check.
    if (n == 3 && a[0].kind == Kind::Closure)
        return select_closure_add(a, n);
    // Only matrix + matrix is handled here. A matrix mixed with a number reaches sel_binary, which
    // returns null because matrices are not is_fl.
    if (n == 3 && a[0].kind == Kind::Matrix && a[1].kind == Kind::Matrix && a[2].kind == Kind::Matrix)
        return add_mm;
    return sel_binary<AddF>(a, n);
}
static OpFn sel_sub(const Operand* a, int n)
{
    if (n == 3 && a[0].kind == Kind::Matrix && a[1].kind == Kind::Matrix && a[2].kind == Kind::Matrix)
        return sub_mm;
    return sel_binary<SubF>(a, n);
}
static OpFn sel_mul(const Operand* a, int n)
{
    if (n == 3 && a[0].kind == Kind::Closure)
        return select_closure_mul(a, n);
    // A matrix result without two matrix operands is taken as matrix times scalar, in either
    // order.
    if (n == 3 && a[0].kind == Kind::Matrix) {
        if (a[1].kind == Kind::Matrix && a[2].kind == Kind::Matrix)
            return mul_mm;
        return mul_mf;
    }
    return sel_binary<MulF>(a, n);
}
static OpFn sel_div(const Operand* a, int n)
{
    // For a matrix result, division is M / M, M / f, or else f / M. A triple divided by a triple
    // goes to div_triple; a triple divided by a number goes to DivF through bin_gen.
    if (n == 3 && a[0].kind == Kind::Matrix) {
        if (a[1].kind == Kind::Matrix && a[2].kind == Kind::Matrix)
            return div_mm;
        if (a[1].kind == Kind::Matrix)
            return div_mf;
        return div_fm;
    }
    if (n == 3 && a[0].kind == Kind::Triple && a[2].kind == Kind::Triple)
        return div_triple;
    return sel_binary<DivF>(a, n);
}

// ---- unary ----

static void neg_i(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = int(0u - unsigned(geti(e, e.arg(in, 1)))); }
static void neg_f(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1);
    for (int c = 0; c < r.ncomp; ++c)
        setdf(e, r, c, -getdf(e, a, c));
}
static void neg_m(Exec& e, const Instr& in) { getm(e, e.arg(in, 0)) = getm(e, e.arg(in, 1)) * -1.0f; }
static OpFn sel_neg(const Operand* a, int n)
{
    if (n != 2)
        return nullptr;
    // An int result always negates through unsigned, so -INT_MIN wraps instead of overflowing.
    if (a[0].kind == Kind::Int)
        return neg_i;
    if (a[0].kind == Kind::Matrix)
        return neg_m;
    if (is_fl(a[0]) && is_fl(a[1]))
        return neg_f;
    return nullptr;
}

// ---- comparisons ----

template<class Cmp> static void cmp_num(Exec& e, const Instr& in)
{
    const Operand &a = e.arg(in, 1), &b = e.arg(in, 2);
    // Compares as many components as the wider operand has. Eq and the orderings need every
    // component to hold, so (1,2,3) < (2,3,3) is false. Neq needs only one component to differ.
    int nc = std::max(a.ncomp, b.ncomp);
    bool r = Cmp::all;
    for (int c = 0; c < nc; ++c) {
        bool x = Cmp::f(getf(e, a, c), getf(e, b, c));
        r = Cmp::all ? (r && x) : (r || x);
    }
    *iptr(e, e.arg(in, 0)) = r ? 1 : 0;
}
template<class Cmp> static void cmp_int(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = Cmp::f(geti(e, e.arg(in, 1)), geti(e, e.arg(in, 2))) ? 1 : 0;
}
template<bool Eq> static void cmp_str(Exec& e, const Instr& in)
{
    bool same = *sptr(e, e.arg(in, 1)) == *sptr(e, e.arg(in, 2));
    *iptr(e, e.arg(in, 0)) = (same == Eq) ? 1 : 0;
}
template<bool Eq> static void cmp_mat(Exec& e, const Instr& in)
{
    const Operand &a = e.arg(in, 1), &b = e.arg(in, 2);
    // A scalar on either side is compared as that scalar times the identity, so a matrix == 2
    // tests against diag(2,2,2,2).
    Matrix44 ma = a.kind == Kind::Matrix ? getm(e, a) : Matrix44() * getf(e, a);
    Matrix44 mb = b.kind == Kind::Matrix ? getm(e, b) : Matrix44() * getf(e, b);
    if (a.kind != Kind::Matrix) { float f = getf(e, a); ma = Matrix44(f,0,0,0, 0,f,0,0, 0,0,f,0, 0,0,0,f); }
    if (b.kind != Kind::Matrix) { float f = getf(e, b); mb = Matrix44(f,0,0,0, 0,f,0,0, 0,0,f,0, 0,0,0,f); }
    *iptr(e, e.arg(in, 0)) = ((ma == mb) == Eq) ? 1 : 0;
}
template<bool Eq> static void cmp_closure(Exec& e, const Instr& in)
{
    // Compares the stored closure pointers, so two closures are equal only when they are the same
    // object, or both null.
    bool same = *cptr(e, e.arg(in, 1)) == *cptr(e, e.arg(in, 2));
    *iptr(e, e.arg(in, 0)) = (same == Eq) ? 1 : 0;
}

#define CMP(NAME, EXPR, ALL)                                          \
    struct NAME {                                                     \
        static constexpr bool all = ALL;                              \
        template<typename T> static bool f(T a, T b) { return EXPR; } \
    };
// Only neq has all = false, which joins per-component results with "or".
CMP(EqC, a == b, true)
CMP(NeqC, a != b, false)
CMP(LtC, a < b, true)
CMP(GtC, a > b, true)
CMP(LeC, a <= b, true)
CMP(GeC, a >= b, true)
#undef CMP

template<class Cmp, int EqKind> static OpFn sel_cmp(const Operand* a, int n)
{
    // EqKind is 1 for eq and 2 for neq. Strings, matrices and closures support only these two; an
    // ordering on them returns null, so the op finds no handler. Any matrix or closure operand
    // sends the comparison to that kind's handler.
    if (n != 3)
        return nullptr;
    if (a[1].kind == Kind::String && a[2].kind == Kind::String)
        return EqKind == 1 ? cmp_str<true> : (EqKind == 2 ? cmp_str<false> : nullptr);
    if (a[1].kind == Kind::Matrix || a[2].kind == Kind::Matrix)
        return EqKind == 1 ? cmp_mat<true> : (EqKind == 2 ? cmp_mat<false> : nullptr);
    if (a[1].kind == Kind::Closure || a[2].kind == Kind::Closure)
        return EqKind == 1 ? cmp_closure<true> : (EqKind == 2 ? cmp_closure<false> : nullptr);
    if (a[1].kind == Kind::Int && a[2].kind == Kind::Int)
        return cmp_int<Cmp>;
    if (is_fl(a[1]) && is_fl(a[2]))
        return cmp_num<Cmp>;
    return nullptr;
}

// ---- bitwise and logical ----

#define IOP(NAME, EXPR)                                              \
    static void NAME(Exec& e, const Instr& in)                       \
    {                                                                \
        int a = geti(e, e.arg(in, 1));                               \
        int b = in.nargs > 2 ? geti(e, e.arg(in, 2)) : 0;            \
        (void)b;                                                     \
        *iptr(e, e.arg(in, 0)) = (EXPR);                             \
    }
// The second operand is read only when the instruction has one, which lets compl share the macro.
// Shift counts are masked to 0..31, so 1 << 33 gives 2. shl shifts as unsigned so that bits moving
// into the sign bit do not overflow.
IOP(op_bitand, a & b)
IOP(op_bitor, a | b)
IOP(op_xor, a ^ b)
IOP(op_shl, int(unsigned(a) << (b & 31)))
IOP(op_shr, a >> (b & 31))
IOP(op_compl, ~a)
#undef IOP

static bool truthy(Exec& e, const Operand& o)
{
    // A triple is true if any component is nonzero, a string if it is non-empty, a closure if it
    // is non-null. Matrices and structs are always true.
    switch (o.kind) {
    case Kind::Int: return *iptr(e, o) != 0;
    case Kind::Float: return *fptr(e, o) != 0.0f;
    case Kind::Triple: return getv(e, o) != Vec3(0.0f);
    case Kind::String: return !sptr(e, o)->empty();
    case Kind::Closure: return *cptr(e, o) != nullptr;
    default: return true;
    }
}
// Both operands are always evaluated; the result is stored as 0 or 1.
static void op_and(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = truthy(e, e.arg(in, 1)) && truthy(e, e.arg(in, 2)); }
static void op_or(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = truthy(e, e.arg(in, 1)) || truthy(e, e.arg(in, 2)); }
static void op_not(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = !truthy(e, e.arg(in, 1)); }

template<OpFn F, int N> static OpFn sel_int(const Operand* a, int n)
{
    // Checks only the operand count and an int result. Operand kinds are not checked: and, or and
    // not accept any kind through truthy.
    if (n != N || a[0].kind != Kind::Int)
        return nullptr;
    return F;
}
template<OpFn F> static OpFn sel_any(const Operand*, int) { return F; }
// ---- components and arrays ----

// Clamps an index into [0, len) and reports one that was out of range.
static int check_index(Exec& e, const Instr& in, int idx, int len, const Operand& arr)
{
    // An out-of-range index is reported as a runtime error with the symbol, the source location
    // and the layer. It is then clamped so execution can go on: -2 becomes 0, and 5 with a length
    // of 3 becomes 2.
    if (idx >= 0 && idx < len)
        return idx;
    const Symbol& s = e.lp().master->symbols[arr.sym];
    e.ss->runtime_error("Index [" + std::to_string(idx) + "] out of range " + s.name.string() + "[0.."
                + std::to_string(len - 1) + "]: " + source_location(e, in) + " "
                + layer_description(e));
    return idx < 0 ? 0 : len - 1;
}

static void op_compref(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &v = e.arg(in, 1);
    int c = check_index(e, in, geti(e, e.arg(in, 2)), 3, v);
    setdf(e, r, 0, getdf(e, v, c));
}
static void op_compassign(Exec& e, const Instr& in)
{
    const Operand &v = e.arg(in, 0), &x = e.arg(in, 2);
    int c = check_index(e, in, geti(e, e.arg(in, 1)), 3, v);
    setdf(e, v, c, getdf(e, x, 0));
}

// Element k of an array as its own operand.
static Operand element(const Operand& a, int k)
{
    Operand o = a;
    o.arraylen = 0;
    // Element size in bytes: 8 for strings and closures, 64 for matrices, 4·ncomp otherwise.
    // Element 2 of a triple array at offset 100 therefore starts at 124.
    size_t unit = (a.kind == Kind::String || a.kind == Kind::Closure) ? 8 : (a.kind == Kind::Matrix ? 64 : 4 * a.ncomp);
    o.off = a.off + uint32_t(unit * k);
    return o;  // derivative stride stays the array's
}

static void op_aref(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1);
    int k = check_index(e, in, geti(e, e.arg(in, 2)), a.elements(), a);
    // The element is converted to the result's kind through copy_convert, after the index has been
    // clamped.
    copy_convert(e, r, element(a, k));
}
static void op_aassign(Exec& e, const Instr& in)
{
    const Operand &a = e.arg(in, 0), &x = e.arg(in, 2);
    int k = check_index(e, in, geti(e, e.arg(in, 1)), a.elements(), a);
    copy_convert(e, element(a, k), x);
}
static void op_arraylength(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = e.arg(in, 1).elements();
}
static void op_arraycopy(Exec& e, const Instr& in) { copy_convert(e, e.arg(in, 0), e.arg(in, 1)); }

static void op_mxcompref(Exec& e, const Instr& in)
{
    const Operand& m = e.arg(in, 1);
    // Row and column are clamped separately, so each bad index is reported on its own.
    int i = check_index(e, in, geti(e, e.arg(in, 2)), 4, m);
    int j = check_index(e, in, geti(e, e.arg(in, 3)), 4, m);
    setf(e, e.arg(in, 0), 0, getm(e, m)[i][j]);
}
static void op_mxcompassign(Exec& e, const Instr& in)
{
    const Operand& m = e.arg(in, 0);
    int i = check_index(e, in, geti(e, e.arg(in, 1)), 4, m);
    int j = check_index(e, in, geti(e, e.arg(in, 2)), 4, m);
    getm(e, m)[i][j] = getf(e, e.arg(in, 3));
}

// ---- triple constructors ----

static void op_triple3(Exec& e, const Instr& in)
{
    const Operand& r = e.arg(in, 0);
    // Arguments 1 to 3 fill the three components, each with its derivatives.
    for (int c = 0; c < 3; ++c)
        setdf(e, r, c, getdf(e, e.arg(in, 1 + c)));
}
static void op_triple1(Exec& e, const Instr& in)
{
    const Operand& r = e.arg(in, 0);
    // A single value, with its derivatives, fills all three components.
    DF v = getdf(e, e.arg(in, 1));
    for (int c = 0; c < 3; ++c)
        setdf(e, r, c, v);
}
OpFn select_triple_space(const Operand* a, int n);  // in ops_matrix.cpp
OpFn select_color_space(const Operand* a, int n);   // in ops_color.cpp

static OpFn sel_point(const Operand* a, int n)
{
    // Four operands with a numeric first argument are three components; two operands broadcast one
    // value. A string first argument selects the form with a space name, which is handled in
    // ops_matrix. Point, vector and normal share this selector.
    if (n == 4 && is_fl(a[1]))
        return op_triple3;
    if (n == 2)
        return op_triple1;
    if (n >= 3 && a[1].kind == Kind::String)
        return select_triple_space(a, n);
    return nullptr;
}
static OpFn sel_color(const Operand* a, int n)
{
    if (n == 4 && is_fl(a[1]))
        return op_triple3;
    if (n == 2)
        return op_triple1;
    if (n >= 3 && a[1].kind == Kind::String)
        return select_color_space(a, n);
    return nullptr;
}

static OpFn sel_compref(const Operand* a, int n)
{
    // Needs a triple source, an int index and a numeric result.
    return n == 3 && a[1].kind == Kind::Triple && a[2].kind == Kind::Int && is_fl(a[0]) ? op_compref : nullptr;
}
static OpFn sel_compassign(const Operand* a, int n)
{
    return n == 3 && a[0].kind == Kind::Triple && a[1].kind == Kind::Int && is_fl(a[2]) ? op_compassign : nullptr;
}
static OpFn sel_aref(const Operand* a, int n)
{
    return n == 3 && a[1].arraylen > 0 && a[2].kind == Kind::Int ? op_aref : nullptr;
}
static OpFn sel_aassign(const Operand* a, int n)
{
    return n == 3 && a[0].arraylen > 0 && a[1].kind == Kind::Int ? op_aassign : nullptr;
}
static OpFn sel_arraylength(const Operand* a, int n) { return n == 2 && a[0].kind == Kind::Int ? op_arraylength : nullptr; }
static OpFn sel_arraycopy(const Operand*, int n) { return n == 2 ? op_arraycopy : nullptr; }
static OpFn sel_mxcompref(const Operand* a, int n)
{
    return n == 4 && a[1].kind == Kind::Matrix && a[2].kind == Kind::Int && a[3].kind == Kind::Int && is_fl(a[0])
               ? op_mxcompref : nullptr;
}
static OpFn sel_mxcompassign(const Operand* a, int n)
{
    return n == 4 && a[0].kind == Kind::Matrix && a[1].kind == Kind::Int && a[2].kind == Kind::Int && is_fl(a[3])
               ? op_mxcompassign : nullptr;
}


void register_arith_ops()
{
    // OpPure marks the ops that can be folded. The indexing ops, which can report out-of-range
    // errors at run time, carry no flags. Point, vector and normal add OpNeedsSpaces because their
    // forms with a space name cannot be folded.
    add_op("assign", sel_assign, OpPure);
    add_op("add", sel_add, OpPure);
    add_op("sub", sel_sub, OpPure);
    add_op("mul", sel_mul, OpPure);
    add_op("div", sel_div, OpPure);
    add_op("mod", sel_binary<ModF>, OpPure);
    add_op("neg", sel_neg, OpPure);
    add_op("eq", sel_cmp<EqC, 1>, OpPure);
    add_op("neq", sel_cmp<NeqC, 2>, OpPure);
    add_op("lt", sel_cmp<LtC, 0>, OpPure);
    add_op("gt", sel_cmp<GtC, 0>, OpPure);
    add_op("le", sel_cmp<LeC, 0>, OpPure);
    add_op("ge", sel_cmp<GeC, 0>, OpPure);
    add_op("bitand", sel_int<op_bitand, 3>, OpPure);
    add_op("bitor", sel_int<op_bitor, 3>, OpPure);
    add_op("xor", sel_int<op_xor, 3>, OpPure);
    add_op("shl", sel_int<op_shl, 3>, OpPure);
    add_op("shr", sel_int<op_shr, 3>, OpPure);
    add_op("compl", sel_int<op_compl, 2>, OpPure);
    add_op("and", sel_int<op_and, 3>, OpPure);
    add_op("or", sel_int<op_or, 3>, OpPure);
    add_op("not", sel_int<op_not, 2>, OpPure);
    add_op("compref", sel_compref, 0);
    add_op("compassign", sel_compassign, 0);
    add_op("aref", sel_aref, 0);
    add_op("aassign", sel_aassign, 0);
    add_op("arraylength", sel_arraylength, OpPure);
    add_op("arraycopy", sel_arraycopy, OpPure);
    add_op("mxcompref", sel_mxcompref, 0);
    add_op("mxcompassign", sel_mxcompassign, 0);
    add_op("color", sel_color, OpPure);
    add_op("point", sel_point, OpPure | OpNeedsSpaces);
    add_op("vector", sel_point, OpPure | OpNeedsSpaces);
    add_op("normal", sel_point, OpPure | OpNeedsSpaces);
}

}  // namespace OSL::pvt
