// Maths and geometry ops: per-component functions of floats and triples
// with derivatives, min/max/clamp/mix and the step family, vector geometry,
// and the derivative queries.

#include <cfloat>
#include <cmath>

#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/stdlib/geometry.h"
#include "shadinglang/stdlib/math.h"

namespace OSL::pvt {

namespace sl = zosl::stdlib;

// ---- per-component ----

template<DF (*F)(const DF&)> static void unary_df(Exec& e, const Instr& in)
{
    // Evaluates F per component with derivatives; the result's component count drives the loop.
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1);
    for (int c = 0; c < r.ncomp; ++c)
        setdf(e, r, c, F(getdf(e, a, c)));
}
template<DF (*F)(const DF&)> static void unary_ff(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1);
    const float* ap = fptr(e, a);
    // The fast path reads the value, dx and dy at dstride steps directly, without getdf.
    DF v = F(DF(ap[0], ap[a.dstride], ap[2 * a.dstride]));
    float* rp = fptr(e, r);
    rp[0] = v.val;
    rp[r.dstride] = v.dx;
    rp[2 * r.dstride] = v.dy;
}
template<int (*F)(int)> static void unary_int(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = F(geti(e, e.arg(in, 1)));
}
template<DF (*F)(const DF&), int (*FI)(int)> static OpFn sel_unary(const Operand* a, int n)
{
    if (n != 2)
        return nullptr;
    // An int result with an int argument uses the int version; where none is given there is no
    // match.
    if (a[0].kind == Kind::Int && a[1].kind == Kind::Int)
        { if constexpr (FI != nullptr) return unary_int<FI>; else return nullptr; }
    // The result must be float-based; an int result with a float argument is rejected.
    if (!is_fl(a[0]) || !is_fl(a[1]) || a[0].kind == Kind::Int)
        return nullptr;
    // Scalar floats that both carry derivative storage take the direct-pointer path.
    if (a[0].kind == Kind::Float && a[1].kind == Kind::Float && a[0].dstride && a[1].dstride)
        return unary_ff<F>;
    return unary_df<F>;
}

template<int (*F)(float)> static void classify(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = F(getf(e, e.arg(in, 1)));
}
template<int (*F)(float)> static OpFn sel_classify(const Operand* a, int n)
{
    // Only the int result is checked; the argument is read as a float.
    return (n == 2 && a[0].kind == Kind::Int) ? classify<F> : nullptr;
}

template<DF (*F)(const DF&, const DF&)> static void binary_df(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1), &b = e.arg(in, 2);
    for (int c = 0; c < r.ncomp; ++c)
        setdf(e, r, c, F(getdf(e, a, c), getdf(e, b, c)));
}
template<int (*F)(int, int)> static void binary_int(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = F(geti(e, e.arg(in, 1)), geti(e, e.arg(in, 2)));
}
template<DF (*F)(const DF&, const DF&), int (*FI)(int, int)> static OpFn sel_binary(const Operand* a, int n)
{
    if (n != 3)
        return nullptr;
    // An int result picks the int version without checking the argument kinds.
    if (a[0].kind == Kind::Int)
        { if constexpr (FI != nullptr) return binary_int<FI>; else return nullptr; }
    if (is_fl(a[0]) && is_fl(a[1]) && is_fl(a[2]))
        return binary_df<F>;
    return nullptr;
}

template<DF (*F)(const DF&, const DF&, const DF&)> static void ternary_df(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1), &b = e.arg(in, 2), &x = e.arg(in, 3);
    for (int c = 0; c < r.ncomp; ++c)
        setdf(e, r, c, F(getdf(e, a, c), getdf(e, b, c), getdf(e, x, c)));
}
template<int (*F)(int, int, int)> static void ternary_int(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = F(geti(e, e.arg(in, 1)), geti(e, e.arg(in, 2)), geti(e, e.arg(in, 3)));
}
template<DF (*F)(const DF&, const DF&, const DF&), int (*FI)(int, int, int)>
static OpFn sel_ternary(const Operand* a, int n)
{
    if (n != 4)
        return nullptr;
    if (a[0].kind == Kind::Int)
        { if constexpr (FI != nullptr) return ternary_int<FI>; else return nullptr; }
    if (is_fl(a[0]) && is_fl(a[1]) && is_fl(a[2]) && is_fl(a[3]))
        return ternary_df<F>;
    return nullptr;
}

// Function adapters with uniform signatures.
#define U(fn) static DF u_##fn(const DF& a) { return sl::fn(a); }
// Where the argument is clamped to the smallest positive float the result
// is constant, so it has no derivative.
#define ULOG(fn) static DF u_##fn(const DF& a) { return a.val < FLT_MIN ? DF(sl::fn(a.val)) : sl::fn(a); }
// Each U(fn) defines u_fn, which forwards to the library function of the same name. The ULOG forms
// return, e.g., log(0) with zero derivatives.
U(sin) U(cos) U(tan) U(asin) U(acos) U(atan) U(sinh) U(cosh) U(tanh) U(exp) U(exp2) U(expm1)
ULOG(log) ULOG(log2) ULOG(log10) U(logb) U(sqrt) U(inversesqrt) U(cbrt) U(abs) U(sign) U(floor) U(ceil)
U(round) U(trunc) U(erf) U(erfc) U(radians) U(degrees)
#undef U
static int i_abs(int a) { return sl::abs(a); }
static int i_sign(int a) { return sl::sign(a); }
// floor, ceil, round and trunc of an int are the int itself, so all four share this.
static int i_floor(int a) { return a; }
static DF b_pow(const DF& a, const DF& b) { return sl::pow(a, b); }
static DF b_atan2(const DF& a, const DF& b) { return sl::atan2(a, b); }
static DF b_fmod(const DF& a, const DF& b) { return sl::fmod(a, b); }
static DF b_min(const DF& a, const DF& b) { return sl::min(a, b); }
static DF b_max(const DF& a, const DF& b) { return sl::max(a, b); }
static DF b_step(const DF& a, const DF& b) { return sl::step(a, b); }
static DF b_hypot(const DF& a, const DF& b) { return sl::hypot(a, b); }
static int bi_min(int a, int b) { return sl::min(a, b); }
static int bi_max(int a, int b) { return sl::max(a, b); }
static int bi_fmod(int a, int b) { return sl::safeMod(a, b); }
static DF t_clamp(const DF& x, const DF& lo, const DF& hi) { return sl::clamp(x, lo, hi); }
static DF t_mix(const DF& x, const DF& y, const DF& t) { return sl::mix(x, y, t); }
static DF t_smoothstep(const DF& e0, const DF& e1, const DF& x) { return sl::smoothstep(e0, e1, x); }
static DF t_linearstep(const DF& e0, const DF& e1, const DF& x) { return sl::linearstep(e0, e1, x); }
// Any non-zero condition picks y with y's derivatives; the condition's derivatives are ignored.
static DF t_select(const DF& x, const DF& y, const DF& c) { return c.val != 0.0f ? y : x; }
static int ti_clamp(int x, int lo, int hi) { return sl::clamp(x, lo, hi); }
static int ti_select(int x, int y, int c) { return c ? y : x; }
// The mix is done in float and truncated by the int conversion, e.g. mix(0, 10, 2) gives 20.
static int ti_mix(int x, int y, int t) { return int(sl::mix(float(x), float(y), float(t))); }
static int c_isnan(float f) { return sl::isnan(f); }
static int c_isinf(float f) { return sl::isinf(f); }
static int c_isfinite(float f) { return sl::isfinite(f); }

static void op_hypot3(Exec& e, const Instr& in)
{
    setdf(e, e.arg(in, 0), 0, sl::hypot(getdf(e, e.arg(in, 1)), getdf(e, e.arg(in, 2)), getdf(e, e.arg(in, 3))));
}
static OpFn sel_hypot(const Operand* a, int n)
{
    // Four operands select the scalar three-argument form; otherwise the binary form, which has no
    // int version.
    if (n == 4)
        return op_hypot3;
    return sel_binary<b_hypot, nullptr>(a, n);
}

static void op_smooth_linearstep(Exec& e, const Instr& in)
{
    const Operand& r = e.arg(in, 0);
    for (int c = 0; c < r.ncomp; ++c)
        setdf(e, r, c, sl::smooth_linearstep(getdf(e, e.arg(in, 1), c), getdf(e, e.arg(in, 2), c),
                                             getdf(e, e.arg(in, 3), c), getdf(e, e.arg(in, 4), c)));
}
// Only the operand count is checked.
static OpFn sel_smooth_linearstep(const Operand*, int n) { return n == 5 ? op_smooth_linearstep : nullptr; }

static void op_sincos(Exec& e, const Instr& in)
{
    // Operand 0 is the input and operands 1 and 2 receive sine and cosine; the sine output's
    // component count drives the loop.
    const Operand &x = e.arg(in, 0), &s = e.arg(in, 1), &c = e.arg(in, 2);
    for (int k = 0; k < s.ncomp; ++k) {
        DF v = getdf(e, x, k);
        setdf(e, s, k, sl::sin(v));
        setdf(e, c, k, sl::cos(v));
    }
}
static OpFn sel_sincos(const Operand*, int n) { return n == 3 ? op_sincos : nullptr; }

// ---- geometry ----

static void op_dot(Exec& e, const Instr& in) { setdf(e, e.arg(in, 0), 0, sl::dot(getd3(e, e.arg(in, 1)), getd3(e, e.arg(in, 2)))); }
static void op_cross(Exec& e, const Instr& in) { setd3(e, e.arg(in, 0), sl::cross(getd3(e, e.arg(in, 1)), getd3(e, e.arg(in, 2)))); }
static void op_length(Exec& e, const Instr& in) { setdf(e, e.arg(in, 0), 0, sl::length(getd3(e, e.arg(in, 1)))); }
static void op_distance(Exec& e, const Instr& in)
{
    // Four operands pass three points to the library's three-argument distance.
    if (in.nargs == 4)
        setdf(e, e.arg(in, 0), 0, sl::distance(getd3(e, e.arg(in, 1)), getd3(e, e.arg(in, 2)), getd3(e, e.arg(in, 3))));
    else
        setdf(e, e.arg(in, 0), 0, sl::distance(getd3(e, e.arg(in, 1)), getd3(e, e.arg(in, 2))));
}
static void op_normalize(Exec& e, const Instr& in) { setd3(e, e.arg(in, 0), sl::normalize(getd3(e, e.arg(in, 1)))); }
static void op_faceforward(Exec& e, const Instr& in)
{
    // nref is read in both forms but only used when a reference is given.
    Dual3 nref = in.nargs > 3 ? getd3(e, e.arg(in, 3)) : getd3(e, e.arg(in, 1));
    if (in.nargs > 3) {
        setd3(e, e.arg(in, 0), sl::faceforward(getd3(e, e.arg(in, 1)), getd3(e, e.arg(in, 2)), nref));
    } else {
        // Without a reference the geometric normal decides.
        const Operand* ng = nullptr;
        // Ng is found by name among the group's globals; if several match, the last one wins.
        for (auto& g : e.grp->globals)
            if (g.name == "Ng")
                ng = &g.op;
        setd3(e, e.arg(in, 0), sl::faceforward(getd3(e, e.arg(in, 1)), getd3(e, e.arg(in, 2)), getd3(e, *ng)));
    }
}
static void op_reflect(Exec& e, const Instr& in) { setd3(e, e.arg(in, 0), sl::reflect(getd3(e, e.arg(in, 1)), getd3(e, e.arg(in, 2)))); }
static void op_refract(Exec& e, const Instr& in)
{
    setd3(e, e.arg(in, 0), sl::refract(getd3(e, e.arg(in, 1)), getd3(e, e.arg(in, 2)), getdf(e, e.arg(in, 3))));
}
static void op_fresnel(Exec& e, const Instr& in)
{
    // fresnel(I, N, eta, Kr, Kt [, R, T])
    DF kr, kt;
    Dual3 R, T;
    // Operands 0 to 2 are inputs. Kr and Kt are written to 3 and 4, and R and T only when seven
    // operands are given.
    sl::fresnel(getd3(e, e.arg(in, 0)), getd3(e, e.arg(in, 1)), getdf(e, e.arg(in, 2)), kr, kt, R, T);
    setdf(e, e.arg(in, 3), 0, kr);
    setdf(e, e.arg(in, 4), 0, kt);
    if (in.nargs > 6) {
        setd3(e, e.arg(in, 5), R);
        setd3(e, e.arg(in, 6), T);
    }
}
static void op_rotate(Exec& e, const Instr& in)
{
    // Five operands pass two triples after the angle to the library; four pass one.
    if (in.nargs == 5)
        setd3(e, e.arg(in, 0), sl::rotate(getd3(e, e.arg(in, 1)), getdf(e, e.arg(in, 2)), getd3(e, e.arg(in, 3)), getd3(e, e.arg(in, 4))));
    else
        setd3(e, e.arg(in, 0), sl::rotate(getd3(e, e.arg(in, 1)), getdf(e, e.arg(in, 2)), getd3(e, e.arg(in, 3))));
}

// ---- derivatives ----

static void op_Dx(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1);
    for (int c = 0; c < r.ncomp; ++c)
        setf(e, r, c, getdf(e, a, c).dx);
}
static void op_Dy(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1);
    for (int c = 0; c < r.ncomp; ++c)
        setf(e, r, c, getdf(e, a, c).dy);
}
// Only P varies along z (volume shading); everything else has zero Dz.
static void op_Dz(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1);
    // The first group global is taken as P; operand offsets decide whether the argument is P.
    const Operand& P = e.grp->globals[0].op;
    bool isP = a.off == P.off;
    for (int c = 0; c < r.ncomp; ++c)
        setf(e, r, c, isP ? e.sg->dPdz[c] : 0.0f);
}
static void op_filterwidth(Exec& e, const Instr& in)
{
    const Operand &r = e.arg(in, 0), &a = e.arg(in, 1);
    for (int c = 0; c < r.ncomp; ++c)
        setf(e, r, c, sl::filterwidth(getdf(e, a, c)));
}
static void op_area(Exec& e, const Instr& in) { setf(e, e.arg(in, 0), 0, sl::area(getd3(e, e.arg(in, 1)))); }
static void op_calculatenormal(Exec& e, const Instr& in)
{
    // The shader globals' handedness flag is passed as a bool.
    setv(e, e.arg(in, 0), sl::calculatenormal(getd3(e, e.arg(in, 1)), e.sg->flipHandedness != 0));
}
static void op_aastep(Exec& e, const Instr& in)
{
    // aastep(edge, s [, dedge, ds]) when not expanded by the header
    DF edge = getdf(e, e.arg(in, 1)), s = getdf(e, e.arg(in, 2));
    // With five operands the explicit derivative floats are used instead of the DF derivatives.
    float r = in.nargs >= 5 ? sl::aastep(edge.val, s.val, getf(e, e.arg(in, 3)), getf(e, e.arg(in, 4)))
                            : sl::aastep(edge, s);
    setf(e, e.arg(in, 0), 0, r);
}

template<OpFn F, int N> static OpFn sel_n(const Operand*, int n) { return n >= N ? F : nullptr; }

void register_math_ops()
{
// UN registers each name with its DF adapter and an optional int version, all marked OpPure.
#define UN(name, fi) add_op(#name, sel_unary<u_##name, fi>, OpPure)
    UN(sin, nullptr); UN(cos, nullptr); UN(tan, nullptr); UN(asin, nullptr); UN(acos, nullptr);
    UN(atan, nullptr); UN(sinh, nullptr); UN(cosh, nullptr); UN(tanh, nullptr); UN(exp, nullptr);
    UN(exp2, nullptr); UN(expm1, nullptr); UN(log, nullptr); UN(log2, nullptr); UN(log10, nullptr);
    UN(logb, nullptr); UN(sqrt, nullptr); UN(inversesqrt, nullptr); UN(cbrt, nullptr);
    // abs and sign have their own int versions, while floor, ceil, round and trunc use the
    // identity.
    UN(abs, i_abs); UN(sign, i_sign); UN(floor, i_floor); UN(ceil, i_floor); UN(round, i_floor);
    UN(trunc, i_floor); UN(erf, nullptr); UN(erfc, nullptr); UN(radians, nullptr); UN(degrees, nullptr);
#undef UN
    add_op("fabs", sel_unary<u_abs, i_abs>, OpPure);
    add_op("isnan", sel_classify<c_isnan>, OpPure);
    add_op("isinf", sel_classify<c_isinf>, OpPure);
    add_op("isfinite", sel_classify<c_isfinite>, OpPure);
    add_op("pow", sel_binary<b_pow, nullptr>, OpPure);
    add_op("atan2", sel_binary<b_atan2, nullptr>, OpPure);
    add_op("fmod", sel_binary<b_fmod, bi_fmod>, OpPure);
    add_op("min", sel_binary<b_min, bi_min>, OpPure);
    add_op("max", sel_binary<b_max, bi_max>, OpPure);
    add_op("step", sel_binary<b_step, nullptr>, OpPure);
    add_op("hypot", sel_hypot, OpPure);
    add_op("clamp", sel_ternary<t_clamp, ti_clamp>, OpPure);
    add_op("mix", sel_ternary<t_mix, ti_mix>, OpPure);
    add_op("smoothstep", sel_ternary<t_smoothstep, nullptr>, OpPure);
    add_op("linearstep", sel_ternary<t_linearstep, nullptr>, OpPure);
    add_op("smooth_linearstep", sel_smooth_linearstep, OpPure);
    add_op("select", sel_ternary<t_select, ti_select>, OpPure);
    add_op("sincos", sel_sincos, OpPure);
    add_op("dot", sel_n<op_dot, 3>, OpPure);
    add_op("cross", sel_n<op_cross, 3>, OpPure);
    add_op("length", sel_n<op_length, 2>, OpPure);
    add_op("distance", sel_n<op_distance, 3>, OpPure);
    add_op("normalize", sel_n<op_normalize, 2>, OpPure);
    // faceforward, Dz and calculatenormal are registered with flags 0 rather than OpPure; each
    // reads group globals or shader globals.
    add_op("faceforward", sel_n<op_faceforward, 3>, 0);
    add_op("reflect", sel_n<op_reflect, 3>, OpPure);
    add_op("refract", sel_n<op_refract, 4>, OpPure);
    add_op("fresnel", sel_n<op_fresnel, 5>, OpPure);
    add_op("rotate", sel_n<op_rotate, 4>, OpPure);
    add_op("Dx", sel_n<op_Dx, 2>, OpPure);
    add_op("Dy", sel_n<op_Dy, 2>, OpPure);
    add_op("Dz", sel_n<op_Dz, 2>, 0);
    add_op("filterwidth", sel_n<op_filterwidth, 2>, OpPure);
    add_op("area", sel_n<op_area, 2>, OpPure);
    add_op("calculatenormal", sel_n<op_calculatenormal, 2>, 0);
    add_op("aastep", sel_n<op_aastep, 3>, OpPure);
}

}  // namespace OSL::pvt
