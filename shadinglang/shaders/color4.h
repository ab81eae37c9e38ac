// color4: a colour with alpha. Arithmetic works on the colour and the alpha
// alike, with plain numbers applied to all four channels, and the maths
// functions of the built-in colour type are overloaded for it.

#ifndef COLOR4_H
#define COLOR4_H

// rgb is the built-in three-channel colour. Every function here hands rgb to the colour version
// and works on a separately.
struct color4 {
    color rgb;
    float a;
};

// The colour half uses the built-in colour operators with a float on one side, so a float applied
// to a color4 reaches all four channels.
#define ZOSL_COLOR4_BINARY_OP(name, op)                                                                           \
    color4 __operator__##name##__ (color4 x, color4 y) { return color4(x.rgb op y.rgb, x.a op y.a); } \
    color4 __operator__##name##__ (color4 x, float y) { return color4(x.rgb op y, x.a op y); }         \
    color4 __operator__##name##__ (float x, color4 y) { return color4(x op y.rgb, x op y.a); }

// Shaders reach these through the ordinary +, -, * and / operators, by way of the __operator__
// names.
ZOSL_COLOR4_BINARY_OP(add, +)
ZOSL_COLOR4_BINARY_OP(sub, -)
ZOSL_COLOR4_BINARY_OP(mul, *)
ZOSL_COLOR4_BINARY_OP(div, /)
#undef ZOSL_COLOR4_BINARY_OP

color4 __operator__neg__ (color4 x) { return color4(-x.rgb, -x.a); }
// rgb == compares all three colour channels, so the result is 1 only when all four values match.
int __operator__eq__ (color4 x, color4 y) { return x.rgb == y.rgb && x.a == y.a; }
// Returns 1 when any of the four channels differs, the exact opposite of __operator__eq__.
int __operator__neq__ (color4 x, color4 y) { return x.rgb != y.rgb || x.a != y.a; }

// The colour half goes to the colour overload of f and the alpha to the float one. For example,
// floor(color4(color(1.5, 2.7, -0.5), 0.9)) is color4(color(1, 2, -1), 0).
#define ZOSL_COLOR4_UNARY(f) \
    color4 f (color4 x) { return color4(f(x.rgb), f(x.a)); }
// The float overload widens y into color(y) for the colour half and passes it unchanged to the
// alpha. For example, max(color4(color(0.2, 0.6, 1), 0.3), 0.5) is color4(color(0.5, 0.6, 1),
// 0.5).
#define ZOSL_COLOR4_BINARY(f)                                                      \
    color4 f (color4 x, color4 y) { return color4(f(x.rgb, y.rgb), f(x.a, y.a)); } \
    color4 f (color4 x, float y) { return color4(f(x.rgb, color(y)), f(x.a, y)); }

ZOSL_COLOR4_UNARY(abs)
ZOSL_COLOR4_UNARY(ceil)
ZOSL_COLOR4_UNARY(floor)
ZOSL_COLOR4_UNARY(round)
ZOSL_COLOR4_UNARY(trunc)
ZOSL_COLOR4_UNARY(sign)
ZOSL_COLOR4_UNARY(sqrt)
ZOSL_COLOR4_UNARY(inversesqrt)
ZOSL_COLOR4_UNARY(exp)
ZOSL_COLOR4_UNARY(exp2)
ZOSL_COLOR4_UNARY(expm1)
ZOSL_COLOR4_UNARY(log)
ZOSL_COLOR4_UNARY(log2)
ZOSL_COLOR4_UNARY(log10)
ZOSL_COLOR4_UNARY(sin)
ZOSL_COLOR4_UNARY(cos)
ZOSL_COLOR4_UNARY(tan)
ZOSL_COLOR4_UNARY(asin)
ZOSL_COLOR4_UNARY(acos)
ZOSL_COLOR4_UNARY(atan)
ZOSL_COLOR4_UNARY(sinh)
ZOSL_COLOR4_UNARY(cosh)
ZOSL_COLOR4_UNARY(tanh)
ZOSL_COLOR4_BINARY(fmod)
ZOSL_COLOR4_BINARY(pow)
ZOSL_COLOR4_BINARY(atan2)
ZOSL_COLOR4_BINARY(min)
ZOSL_COLOR4_BINARY(max)
ZOSL_COLOR4_BINARY(step)
#undef ZOSL_COLOR4_UNARY
#undef ZOSL_COLOR4_BINARY

color4 fabs (color4 x) { return abs(x); }

// The colour and the alpha are bounded by their own limits, so each of the four channels may have
// its own range.
color4 clamp (color4 x, color4 lo, color4 hi) { return color4(clamp(x.rgb, lo.rgb, hi.rgb), clamp(x.a, lo.a, hi.a)); }
// A single range is widened to a colour for rgb and used as given for the alpha.
color4 clamp (color4 x, float lo, float hi) { return color4(clamp(x.rgb, color(lo), color(hi)), clamp(x.a, lo, hi)); }

// Each colour channel uses its own weight from t.rgb, and the alpha uses t.a.
color4 mix (color4 x, color4 y, color4 t) { return color4(mix(x.rgb, y.rgb, t.rgb), mix(x.a, y.a, t.a)); }
// One weight blends all four channels: t of 0 gives x, and 1 gives y.
color4 mix (color4 x, color4 y, float t) { return color4(mix(x.rgb, y.rgb, t), mix(x.a, y.a, t)); }

// Each of the four channels is stepped against its own pair of edges.
color4 smoothstep (color4 e0, color4 e1, color4 x) {
    return color4(smoothstep(e0.rgb, e1.rgb, x.rgb), smoothstep(e0.a, e1.a, x.a));
}
// The shared edges are widened to colours for rgb and used as floats for the alpha.
color4 smoothstep (float e0, float e1, color4 x) {
    return color4(smoothstep(color(e0), color(e1), x.rgb), smoothstep(e0, e1, x.a));
}

#endif
