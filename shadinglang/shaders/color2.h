// color2: a single-channel colour with alpha, for shaders that carry one
// value and its coverage together. Arithmetic works channel by channel, with
// plain numbers applied to both channels, and the maths functions of the
// built-in colour type are overloaded for it.

#ifndef COLOR2_H
#define COLOR2_H

// The colour channel and its alpha, both plain floats, built positionally as color2(r, a).
struct color2 {
    float r;
    float a;
};

// Defines each operator three ways: two color2 values channel by channel, and a float on either
// side applied to both channels. For example, color2(0.5, 1) * 2 gives color2(1, 2).
#define ZOSL_COLOR2_BINARY_OP(name, op)                                                  \
    color2 __operator__##name##__ (color2 x, color2 y) { return color2(x.r op y.r, x.a op y.a); } \
    color2 __operator__##name##__ (color2 x, float y)  { return color2(x.r op y, x.a op y); }     \
    color2 __operator__##name##__ (float x, color2 y)  { return color2(x op y.r, x op y.a); }

// Shaders reach these through the ordinary +, -, * and / operators, by way of the __operator__
// names.
ZOSL_COLOR2_BINARY_OP(add, +)
ZOSL_COLOR2_BINARY_OP(sub, -)
ZOSL_COLOR2_BINARY_OP(mul, *)
ZOSL_COLOR2_BINARY_OP(div, /)
#undef ZOSL_COLOR2_BINARY_OP

color2 __operator__neg__ (color2 x) { return color2(-x.r, -x.a); }
// Returns 1 only when both the colour channel and the alpha match.
int __operator__eq__ (color2 x, color2 y) { return x.r == y.r && x.a == y.a; }
// Returns 1 when either channel differs, which makes it the exact opposite of __operator__eq__.
int __operator__neq__ (color2 x, color2 y) { return x.r != y.r || x.a != y.a; }

// Applies the float version of f to each channel on its own. For example, floor(color2(1.5, -0.5))
// is color2(1, -1).
#define ZOSL_COLOR2_UNARY(f) \
    color2 f (color2 x) { return color2(f(x.r), f(x.a)); }
// The float overload gives y unchanged to both channels. For example, pow(color2(4, 9), 0.5) is
// color2(2, 3).
#define ZOSL_COLOR2_BINARY(f)                                                  \
    color2 f (color2 x, color2 y) { return color2(f(x.r, y.r), f(x.a, y.a)); } \
    color2 f (color2 x, float y)  { return color2(f(x.r, y), f(x.a, y)); }

ZOSL_COLOR2_UNARY(abs)
ZOSL_COLOR2_UNARY(ceil)
ZOSL_COLOR2_UNARY(floor)
ZOSL_COLOR2_UNARY(round)
ZOSL_COLOR2_UNARY(trunc)
ZOSL_COLOR2_UNARY(sign)
ZOSL_COLOR2_UNARY(sqrt)
ZOSL_COLOR2_UNARY(inversesqrt)
ZOSL_COLOR2_UNARY(exp)
ZOSL_COLOR2_UNARY(exp2)
ZOSL_COLOR2_UNARY(expm1)
ZOSL_COLOR2_UNARY(log)
ZOSL_COLOR2_UNARY(log2)
ZOSL_COLOR2_UNARY(log10)
ZOSL_COLOR2_UNARY(sin)
ZOSL_COLOR2_UNARY(cos)
ZOSL_COLOR2_UNARY(tan)
ZOSL_COLOR2_UNARY(asin)
ZOSL_COLOR2_UNARY(acos)
ZOSL_COLOR2_UNARY(atan)
ZOSL_COLOR2_UNARY(sinh)
ZOSL_COLOR2_UNARY(cosh)
ZOSL_COLOR2_UNARY(tanh)
ZOSL_COLOR2_BINARY(fmod)
ZOSL_COLOR2_BINARY(pow)
ZOSL_COLOR2_BINARY(atan2)
ZOSL_COLOR2_BINARY(min)
ZOSL_COLOR2_BINARY(max)
ZOSL_COLOR2_BINARY(step)
#undef ZOSL_COLOR2_UNARY
#undef ZOSL_COLOR2_BINARY

color2 fabs (color2 x) { return abs(x); }

// Each channel is bounded by its own pair of limits, so the colour and the alpha may have
// different ranges.
color2 clamp (color2 x, color2 lo, color2 hi) { return color2(clamp(x.r, lo.r, hi.r), clamp(x.a, lo.a, hi.a)); }
// Both channels share one range. For example, clamp(color2(1.5, -0.2), 0, 1) is color2(1, 0).
color2 clamp (color2 x, float lo, float hi) { return color2(clamp(x.r, lo, hi), clamp(x.a, lo, hi)); }

// Each channel blends by its own weight: t.r for the colour and t.a for the alpha.
color2 mix (color2 x, color2 y, color2 t) { return color2(mix(x.r, y.r, t.r), mix(x.a, y.a, t.a)); }
// A single weight is used for both channels: t of 0 gives x, and 1 gives y.
color2 mix (color2 x, color2 y, float t) { return color2(mix(x.r, y.r, t), mix(x.a, y.a, t)); }

// Each channel is stepped against its own pair of edges.
color2 smoothstep (color2 e0, color2 e1, color2 x) {
    return color2(smoothstep(e0.r, e1.r, x.r), smoothstep(e0.a, e1.a, x.a));
}
// Both channels share the same two edges.
color2 smoothstep (float e0, float e1, color2 x) {
    return color2(smoothstep(e0, e1, x.r), smoothstep(e0, e1, x.a));
}

#endif
