/*
 * Each Dualf form computes its value with the same function as the float form, so the printed
 * digits match. It then builds the derivatives, mostly by passing chain the value and its slope
 * with respect to the argument. At points where that slope would be infinite or undefined, the
 * code substitutes 0 or a clamped denominator. The macros at the end generate per-component Vec3
 * and Dual3 overloads that call the scalar overload of the same name. For that reason they must
 * stay below every scalar form they wrap, and they are undefined afterwards so their names do not
 * leak into includers.
 */
#pragma once
// Scalar maths of the shading language, for plain floats and for dual numbers.
// Every function also has a triple form (colour, point, vector, normal) that
// applies it per component. Out-of-domain inputs give finite, documented
// answers instead of NaN or traps: sqrt of a negative is 0, log clamps its
// argument to the smallest normal float, exp saturates at 2^126, pow of a
// negative base to a non-integer power is 0, fmod/mod by zero is 0.
//
// Transcendentals use OpenImageIO's fast approximations (a few ulp): shaders
// written for this language expect exactly those printed digits.

#include "shadinglang/stdlib/dual.h"

#include <OpenImageIO/fmath.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace zosl::stdlib {

inline constexpr float kPi = 3.14159265358979323846f;

// ---- trigonometry ----

inline float radians(float d) { return d * (kPi / 180.0f); }
inline float degrees(float r) { return r * (180.0f / kPi); }
inline Dualf radians(const Dualf& d) { return d * (kPi / 180.0f); }
inline Dualf degrees(const Dualf& r) { return r * (180.0f / kPi); }

inline float sin(float x) { return OIIO::fast_sin(x); }
inline float cos(float x) { return OIIO::fast_cos(x); }
inline float tan(float x) { return OIIO::fast_tan(x); }
// The slope comes from the fast cos, so derivative digits follow the same approximation as the
// value.
inline Dualf sin(const Dualf& a) { return chain(a, sin(a.val), cos(a.val)); }
inline Dualf cos(const Dualf& a) { return chain(a, cos(a.val), -sin(a.val)); }
inline Dualf tan(const Dualf& a)
{
    float t = tan(a.val);
    // The derivative of tan is taken as 1 + tan^2, reusing t instead of computing 1/cos^2.
    return chain(a, t, 1.0f + t * t);
}

inline void sincos(float x, float& s, float& c) { s = sin(x); c = cos(x); }
inline void sincos(const Dualf& x, Dualf& s, Dualf& c) { s = sin(x); c = cos(x); }

inline float clampUnit(float x) { return std::clamp(x, -1.0f, 1.0f); }

// Clamping keeps inputs just outside [-1, 1] from rounding error, such as 1.0000001, on the
// boundary value instead of NaN.
inline float asin(float x) { return OIIO::fast_asin(clampUnit(x)); }
inline float acos(float x) { return OIIO::fast_acos(clampUnit(x)); }
inline float atan(float x) { return OIIO::fast_atan(x); }
inline float atan2(float y, float x) { return OIIO::fast_atan2(y, x); }
inline Dualf asin(const Dualf& a)
{
    // At |x| >= 1 the true slope is infinite, so the derivative is set to 0 there.
    float d = (a.val > -1.0f && a.val < 1.0f) ? 1.0f / std::sqrt(1.0f - a.val * a.val) : 0.0f;
    return chain(a, asin(a.val), d);
}
inline Dualf acos(const Dualf& a)
{
    float d = (a.val > -1.0f && a.val < 1.0f) ? -1.0f / std::sqrt(1.0f - a.val * a.val) : 0.0f;
    return chain(a, acos(a.val), d);
}
inline Dualf atan(const Dualf& a) { return chain(a, atan(a.val), 1.0f / (1.0f + a.val * a.val)); }
inline Dualf atan2(const Dualf& y, const Dualf& x)
{
    float r2 = x.val * x.val + y.val * y.val;
    // At the origin both derivatives become 0 instead of dividing by zero.
    float inv = r2 == 0.0f ? 0.0f : 1.0f / r2;
    float v = atan2(y.val, x.val);
    // The derivatives are (x dy - y dx) / (x^2 + y^2), applied separately to each screen
    // direction.
    return {v, (x.val * y.dx - y.val * x.dx) * inv, (x.val * y.dy - y.val * x.dy) * inv};
}

inline float sinh(float x) { return OIIO::fast_sinh(x); }
inline float cosh(float x) { return OIIO::fast_cosh(x); }
inline float tanh(float x) { return OIIO::fast_tanh(x); }
inline Dualf sinh(const Dualf& a) { return chain(a, sinh(a.val), cosh(a.val)); }
inline Dualf cosh(const Dualf& a) { return chain(a, cosh(a.val), sinh(a.val)); }
inline Dualf tanh(const Dualf& a)
{
    float t = tanh(a.val);
    return chain(a, t, 1.0f - t * t);
}

// ---- exponentials and logarithms ----

inline constexpr float kLog2e = 1.44269504088896340736f;
inline constexpr float kLn2 = 0.69314718055994530942f;
inline constexpr float kLn10 = 2.30258509299404568402f;

inline float exp2(float x) { return OIIO::fast_exp2(x); }
inline float exp(float x) { return OIIO::fast_exp(x); }
inline float expm1(float x) { return OIIO::fast_expm1(x); }
inline Dualf exp2(const Dualf& a)
{
    float e = exp2(a.val);
    // The slope of 2^x is 2^x ln 2.
    return chain(a, e, e * kLn2);
}
inline Dualf exp(const Dualf& a)
{
    float e = exp(a.val);
    return chain(a, e, e);
}
// The slope of expm1 is exp(x), computed with a separate fast exp call.
inline Dualf expm1(const Dualf& a) { return chain(a, expm1(a.val), exp(a.val)); }

// Used only in the derivative denominators below. At x = 0 the slope becomes 1 / FLT_MIN, which is
// finite, instead of inf.
inline float logArg(float x) { return x < FLT_MIN ? FLT_MIN : x; }
inline float log(float x) { return OIIO::fast_log(x); }
inline float log2(float x) { return OIIO::fast_log2(x); }
inline float log10(float x) { return OIIO::fast_log10(x); }
inline float log(float x, float b) { return safeDiv(log(x), log(b)); }
inline Dualf log(const Dualf& a) { return chain(a, log(a.val), 1.0f / logArg(a.val)); }
inline Dualf log2(const Dualf& a) { return chain(a, log2(a.val), 1.0f / (logArg(a.val) * kLn2)); }
inline Dualf log10(const Dualf& a) { return chain(a, log10(a.val), 1.0f / (logArg(a.val) * kLn10)); }
inline Dualf log(const Dualf& x, const Dualf& b) { return safeDiv(log(x), log(b)); }
// 0 gives -inf explicitly; the Dualf form has zero derivatives because logb is piecewise constant.
inline float logb(float x) { return x == 0.0f ? -HUGE_VALF : std::logb(x); }
inline Dualf logb(const Dualf& a) { return Dualf(logb(a.val)); }

// 0 for a negative base with a non-integer exponent; overflow saturates at
// the largest float instead of becoming inf.
inline float pow(float x, float y) { return OIIO::fast_safe_pow(x, y); }
// With varying operands x^y is x * x^(y-1), sharing the power the derivative
// needs, but its digits are those of the plain power, as for constants. The
// product's conventions stay: a varying zero base gives 0, even for pow(0, 0)
// (constant operands give 1), and an overflow is inf rather than clamped.
inline Dualf pow(const Dualf& x, const Dualf& y)
{
    if (x.dx == 0.0f && x.dy == 0.0f && y.dx == 0.0f && y.dy == 0.0f)
        return Dualf(pow(x.val, y.val));
    // p1 = x^(y-1) feeds both the value and dp/dx = y x^(y-1). For x = 2, y = 3: p1 = 4, the
    // product 8 is finite, so p is recomputed as pow(2, 3), dpdx = 12, and dpdy = 8 ln 2, about
    // 5.55.
    float p1 = pow(x.val, y.val - 1.0f);
    float p = x.val * p1;
    // The recompute is skipped for a zero base or an infinite product, which keeps the product's 0
    // and inf results.
    if (x.val != 0.0f && std::isfinite(p))
        p = pow(x.val, y.val);
    float dpdx = y.val * p1;
    // x^y ln x is only defined for a positive base; any other base gets a y-derivative of 0.
    float dpdy = (x.val > 0.0f) ? p * log(x.val) : 0.0f;
    return {p, dpdx * x.dx + dpdy * y.dx, dpdx * x.dy + dpdy * y.dy};
}

inline float sqrt(float x) { return x > 0.0f ? std::sqrt(x) : 0.0f; }
inline Dualf sqrt(const Dualf& a)
{
    // At or below 0 the whole dual is zero, including the derivatives, where the slope 0.5 /
    // sqrt(x) would be infinite.
    if (a.val <= 0.0f)
        return {};
    float s = std::sqrt(a.val);
    return chain(a, s, 0.5f / s);
}
inline float inversesqrt(float x) { return x > 0.0f ? 1.0f / std::sqrt(x) : 0.0f; }
inline Dualf inversesqrt(const Dualf& a)
{
    if (a.val <= 0.0f)
        return {};
    float r = 1.0f / std::sqrt(a.val);
    // d(x^-1/2)/dx = -0.5 x^-3/2, written as -0.5 r / x.
    return chain(a, r, -0.5f * r / a.val);
}
inline float cbrt(float x) { return OIIO::fast_cbrt(x); }
inline Dualf cbrt(const Dualf& a)
{
    float c = cbrt(a.val);
    // At 0 the slope 1 / (3 c^2) would be infinite, so it is set to 0; negative inputs are fine
    // because c * c is positive.
    return chain(a, c, c == 0.0f ? 0.0f : 1.0f / (3.0f * c * c));
}

inline float hypot(float x, float y) { return std::hypot(x, y); }
inline float hypot(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }
inline Dualf hypot(const Dualf& x, const Dualf& y) { return sqrt(x * x + y * y); }
inline Dualf hypot(const Dualf& x, const Dualf& y, const Dualf& z) { return sqrt(x * x + y * y + z * z); }

// ---- sign and rounding ----

inline int abs(int x) { return x < 0 ? int(0u - unsigned(x)) : x; }
inline float abs(float x) { return std::fabs(x); }
// A negative value flips the derivatives with it; at exactly 0 the derivatives keep their sign.
inline Dualf abs(const Dualf& a) { return a.val < 0.0f ? -a : a; }
inline float fabs(float x) { return std::fabs(x); }
inline Dualf fabs(const Dualf& a) { return abs(a); }

inline int sign(int x) { return (x > 0) - (x < 0); }
inline float sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }
// Sign and the rounding functions below are piecewise constant, so their dual forms carry zero
// derivatives.
inline Dualf sign(const Dualf& a) { return Dualf(sign(a.val)); }

inline float floor(float x) { return std::floor(x); }
inline float ceil(float x) { return std::ceil(x); }
inline float round(float x) { return std::round(x); }
inline float trunc(float x) { return std::trunc(x); }
inline Dualf floor(const Dualf& a) { return Dualf(std::floor(a.val)); }
inline Dualf ceil(const Dualf& a) { return Dualf(std::ceil(a.val)); }
inline Dualf round(const Dualf& a) { return Dualf(std::round(a.val)); }
inline Dualf trunc(const Dualf& a) { return Dualf(std::trunc(a.val)); }

inline float fmod(float a, float b) { return b == 0.0f ? 0.0f : std::fmod(a, b); }
inline Dualf fmod(const Dualf& a, const Dualf& b)
{
    if (b.val == 0.0f)
        return {};
    float n = std::trunc(a.val / b.val);
    // n = trunc(a / b) is held constant, so the derivatives are da - n db. For a = 7.5, b = 2: n =
    // 3 and the value is 1.5.
    return {fmod(a.val, b.val), a.dx - n * b.dx, a.dy - n * b.dy};
}
inline float mod(float a, float b) { return b == 0.0f ? 0.0f : a - b * std::floor(a / b); }
inline Dualf mod(const Dualf& a, const Dualf& b)
{
    if (b.val == 0.0f)
        return {};
    float n = std::floor(a.val / b.val);
    // mod uses floor where fmod uses trunc, so a = -1, b = 3 gives n = -1 and value 2, while fmod
    // gives -1.
    return {a.val - b.val * n, a.dx - n * b.dx, a.dy - n * b.dy};
}
inline int mod(int a, int b) { return safeMod(a, b); }

// ---- min, max, clamp, mix, select ----

inline int min(int a, int b) { return a < b ? a : b; }
inline int max(int a, int b) { return a > b ? a : b; }
inline int clamp(int x, int lo, int hi) { return min(max(x, lo), hi); }
inline float min(float a, float b) { return a < b ? a : b; }
inline float max(float a, float b) { return a > b ? a : b; }
// With lo > hi the result is hi; for example, clamp(5, 3, 1) gives 1.
inline float clamp(float x, float lo, float hi) { return min(max(x, lo), hi); }
// On a tie min keeps its first argument and max its second, derivatives included.
inline Dualf min(const Dualf& a, const Dualf& b) { return b.val < a.val ? b : a; }
inline Dualf max(const Dualf& a, const Dualf& b) { return a.val > b.val ? a : b; }
inline Dualf clamp(const Dualf& x, const Dualf& lo, const Dualf& hi) { return min(max(x, lo), hi); }

inline float mix(float x, float y, float t) { return x * (1.0f - t) + y * t; }
// This form returns x exactly at t = 0 and y exactly at t = 1 for finite operands, which x + t(y -
// x) does not guarantee.
inline Dualf mix(const Dualf& x, const Dualf& y, const Dualf& t) { return x * (1.0f - t) + y * t; }

inline float select(float x, float y, float cond) { return cond != 0.0f ? y : x; }
// Derivatives come only from the chosen operand; cond contributes none.
inline Dualf select(const Dualf& x, const Dualf& y, const Dualf& cond) { return cond.val != 0.0f ? y : x; }

// ---- classification and special functions ----

inline int isnan(float x) { return std::isnan(x) ? 1 : 0; }
inline int isinf(float x) { return std::isinf(x) ? 1 : 0; }
inline int isfinite(float x) { return std::isfinite(x) ? 1 : 0; }

inline constexpr float kTwoOverSqrtPi = 1.12837916709551257390f;
inline float erf(float x) { return OIIO::fast_erf(x); }
inline float erfc(float x) { return OIIO::fast_erfc(x); }
// The slope of erf is 2/sqrt(pi) e^(-x^2), using the fast exp.
inline Dualf erf(const Dualf& a) { return chain(a, erf(a.val), kTwoOverSqrtPi * exp(-a.val * a.val)); }
inline Dualf erfc(const Dualf& a) { return chain(a, erfc(a.val), -kTwoOverSqrtPi * exp(-a.val * a.val)); }

// ---- steps ----

inline float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
inline Dualf step(const Dualf& edge, const Dualf& x) { return Dualf(step(edge.val, x.val)); }

template <class S>
inline S linearstep(const S& e0, const S& e1, const S& x)
{
    // Coincident edges fall back to a step, which avoids dividing by zero: e0 = e1 = 2 with x = 2
    // gives 1.
    if (value(e0) == value(e1))
        return S(step(value(e0), value(x)));
    if (value(x) <= value(e0))
        return S(0.0f);
    if (value(x) >= value(e1))
        return S(1.0f);
    return (x - e0) / (e1 - e0);
}

template <class S>
inline S smoothstep(const S& e0, const S& e1, const S& x)
{
    // If e0 == e1, every x takes one of these two branches, so the division below never sees a
    // zero width.
    if (value(x) < value(e0))
        return S(0.0f);
    if (value(x) >= value(e1))
        return S(1.0f);
    S t = (x - e0) / (e1 - e0);
    // This is the Hermite cubic 3t^2 - 2t^3, whose slope is 0 at both edges.
    return t * t * (3.0f - 2.0f * t);
}

// Linear between e0+eps and e1-eps, with quadratic ramps of matching slope
// around each edge so the result is C1.
template <class S>
inline S smooth_linearstep(const S& e0, const S& e1, const S& x, const S& eps)
{
    // A non-positive eps or coincident edges give plain linearstep.
    if (value(eps) <= 0.0f || value(e0) == value(e1))
        return linearstep(e0, e1, x);
    S w = e1 - e0;
    S t = (x - e0) / w;
    // e is eps as a fraction of the width. Each ramp (t + e)^2 / 4e runs from 0 at t = -e to e at
    // t = e with slope 1 there, so it joins the line t smoothly. With width 1 and eps 0.1, t = 0
    // gives 0.025.
    S e = eps / w;
    float tv = value(t), ev = value(e);
    if (tv <= -ev)
        return S(0.0f);
    if (tv >= 1.0f + ev)
        return S(1.0f);
    if (tv < ev) {
        S r = t + e;
        return r * r / (4.0f * e);
    }
    if (tv > 1.0f - ev) {
        S r = (1.0f + e) - t;
        return 1.0f - r * r / (4.0f * e);
    }
    return t;
}

// ---- per-component triple forms ----

#define ZOSL_TRIPLE_UNARY(fn)                                                         \
    inline Vec3 fn(const Vec3& v) { return map3(v, [](float a) { return fn(a); }); } \
    inline Dual3 fn(const Dual3& v) { return map3(v, [](const Dualf& a) { return fn(a); }); }

#define ZOSL_TRIPLE_BINARY(fn)                                                                      \
    inline Vec3 fn(const Vec3& a, const Vec3& b)                                                    \
    {                                                                                               \
        return map3(a, b, [](float x, float y) { return fn(x, y); });                               \
    }                                                                                               \
    inline Dual3 fn(const Dual3& a, const Dual3& b)                                                 \
    {                                                                                               \
        return map3(a, b, [](const Dualf& x, const Dualf& y) { return fn(x, y); });                 \
    }

#define ZOSL_TRIPLE_TERNARY(fn)                                                                     \
    inline Vec3 fn(const Vec3& a, const Vec3& b, const Vec3& c)                                     \
    {                                                                                               \
        return map3(a, b, c, [](float x, float y, float z) { return fn(x, y, z); });                \
    }                                                                                               \
    inline Dual3 fn(const Dual3& a, const Dual3& b, const Dual3& c)                                 \
    {                                                                                               \
        return map3(a, b, c, [](const Dualf& x, const Dualf& y, const Dualf& z) { return fn(x, y, z); }); \
    }

ZOSL_TRIPLE_UNARY(radians)
ZOSL_TRIPLE_UNARY(degrees)
ZOSL_TRIPLE_UNARY(sin)
ZOSL_TRIPLE_UNARY(cos)
ZOSL_TRIPLE_UNARY(tan)
ZOSL_TRIPLE_UNARY(asin)
ZOSL_TRIPLE_UNARY(acos)
ZOSL_TRIPLE_UNARY(atan)
ZOSL_TRIPLE_UNARY(sinh)
ZOSL_TRIPLE_UNARY(cosh)
ZOSL_TRIPLE_UNARY(tanh)
ZOSL_TRIPLE_UNARY(exp)
ZOSL_TRIPLE_UNARY(exp2)
ZOSL_TRIPLE_UNARY(expm1)
ZOSL_TRIPLE_UNARY(log)
ZOSL_TRIPLE_UNARY(log2)
ZOSL_TRIPLE_UNARY(log10)
ZOSL_TRIPLE_UNARY(logb)
ZOSL_TRIPLE_UNARY(sqrt)
ZOSL_TRIPLE_UNARY(inversesqrt)
ZOSL_TRIPLE_UNARY(cbrt)
ZOSL_TRIPLE_UNARY(abs)
ZOSL_TRIPLE_UNARY(fabs)
ZOSL_TRIPLE_UNARY(sign)
ZOSL_TRIPLE_UNARY(floor)
ZOSL_TRIPLE_UNARY(ceil)
ZOSL_TRIPLE_UNARY(round)
ZOSL_TRIPLE_UNARY(trunc)
ZOSL_TRIPLE_UNARY(erf)
ZOSL_TRIPLE_UNARY(erfc)
ZOSL_TRIPLE_BINARY(atan2)
ZOSL_TRIPLE_BINARY(pow)
ZOSL_TRIPLE_BINARY(log)
ZOSL_TRIPLE_BINARY(fmod)
ZOSL_TRIPLE_BINARY(mod)
ZOSL_TRIPLE_BINARY(min)
ZOSL_TRIPLE_BINARY(max)
ZOSL_TRIPLE_BINARY(step)
ZOSL_TRIPLE_TERNARY(clamp)
ZOSL_TRIPLE_TERNARY(mix)
ZOSL_TRIPLE_TERNARY(select)
ZOSL_TRIPLE_TERNARY(linearstep)
ZOSL_TRIPLE_TERNARY(smoothstep)

inline Vec3 smooth_linearstep(const Vec3& e0, const Vec3& e1, const Vec3& x, const Vec3& eps)
{
    // Written out because the triple macros have no four-operand form; the Dual3 version below
    // goes component by component through comp and setComp.
    return Vec3(smooth_linearstep(e0.x, e1.x, x.x, eps.x), smooth_linearstep(e0.y, e1.y, x.y, eps.y),
                smooth_linearstep(e0.z, e1.z, x.z, eps.z));
}
inline Dual3 smooth_linearstep(const Dual3& e0, const Dual3& e1, const Dual3& x, const Dual3& eps)
{
    Dual3 r;
    for (int i = 0; i < 3; ++i)
        setComp(r, i, smooth_linearstep(comp(e0, i), comp(e1, i), comp(x, i), comp(eps, i)));
    return r;
}

// Mixed forms the language allows: triple with a float exponent / weight.
inline Vec3 pow(const Vec3& x, float y) { return pow(x, Vec3(y)); }
inline Dual3 pow(const Dual3& x, const Dualf& y) { return pow(x, splat(y)); }
// One scalar weight blends all three components.
inline Vec3 mix(const Vec3& x, const Vec3& y, float t) { return x * (1.0f - t) + y * t; }
inline Dual3 mix(const Dual3& x, const Dual3& y, const Dualf& t) { return x * (1.0f - t) + y * t; }
// One scalar condition picks the whole triple.
inline Vec3 select(const Vec3& x, const Vec3& y, float cond) { return cond != 0.0f ? y : x; }
inline Dual3 select(const Dual3& x, const Dual3& y, const Dualf& cond) { return cond.val != 0.0f ? y : x; }

#undef ZOSL_TRIPLE_UNARY
#undef ZOSL_TRIPLE_BINARY
#undef ZOSL_TRIPLE_TERNARY

}  // namespace zosl::stdlib
