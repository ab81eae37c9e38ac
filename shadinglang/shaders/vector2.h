// vector2: a two-dimensional vector, such as a position in texture space.
// Arithmetic works component by component, with plain numbers applied to
// both components; the maths functions of the built-in vector type are
// overloaded for it, and dot, length, distance and normalize work as in 2D.

#ifndef VECTOR2_H
#define VECTOR2_H

struct vector2 {
    float x;
    float y;
};

// Each operator name gets three overloads: vector2 with vector2, vector2 with a float on the
// right, and a float on the left. The float forms keep operand order, so 1 / v gives (1/v.x,
// 1/v.y) while v / 2 gives (v.x/2, v.y/2).
#define ZOSL_VECTOR2_BINARY_OP(name, op)                                                  \
    vector2 __operator__##name##__ (vector2 x, vector2 y) { return vector2(x.x op y.x, x.y op y.y); } \
    vector2 __operator__##name##__ (vector2 x, float y)  { return vector2(x.x op y, x.y op y); }     \
    vector2 __operator__##name##__ (float x, vector2 y)  { return vector2(x op y.x, x op y.y); }

ZOSL_VECTOR2_BINARY_OP(add, +)
ZOSL_VECTOR2_BINARY_OP(sub, -)
ZOSL_VECTOR2_BINARY_OP(mul, *)
ZOSL_VECTOR2_BINARY_OP(div, /)
#undef ZOSL_VECTOR2_BINARY_OP

vector2 __operator__neg__ (vector2 x) { return vector2(-x.x, -x.y); }
// Components are compared exactly, with no tolerance, so (0.1 + 0.2, 0) and (0.3, 0) can compare
// unequal.
int __operator__eq__ (vector2 x, vector2 y) { return x.x == y.x && x.y == y.y; }
// One differing component is enough for neq to return 1.
int __operator__neq__ (vector2 x, vector2 y) { return x.x != y.x || x.y != y.y; }

// Calls the float function of the same name on each component, so abs((-1.5, 2)) gives (1.5, 2).
#define ZOSL_VECTOR2_UNARY(f) \
    vector2 f (vector2 x) { return vector2(f(x.x), f(x.y)); }
// Pairs the components of two vectors, or applies one float to both components. The float always
// comes second, so min((1, 5), 3) gives (1, 3).
#define ZOSL_VECTOR2_BINARY(f)                                                  \
    vector2 f (vector2 x, vector2 y) { return vector2(f(x.x, y.x), f(x.y, y.y)); } \
    vector2 f (vector2 x, float y)  { return vector2(f(x.x, y), f(x.y, y)); }

ZOSL_VECTOR2_UNARY(abs)
ZOSL_VECTOR2_UNARY(ceil)
ZOSL_VECTOR2_UNARY(floor)
ZOSL_VECTOR2_UNARY(round)
ZOSL_VECTOR2_UNARY(trunc)
ZOSL_VECTOR2_UNARY(sign)
ZOSL_VECTOR2_UNARY(sqrt)
ZOSL_VECTOR2_UNARY(inversesqrt)
ZOSL_VECTOR2_UNARY(exp)
ZOSL_VECTOR2_UNARY(exp2)
ZOSL_VECTOR2_UNARY(expm1)
ZOSL_VECTOR2_UNARY(log)
ZOSL_VECTOR2_UNARY(log2)
ZOSL_VECTOR2_UNARY(log10)
ZOSL_VECTOR2_UNARY(sin)
ZOSL_VECTOR2_UNARY(cos)
ZOSL_VECTOR2_UNARY(tan)
ZOSL_VECTOR2_UNARY(asin)
ZOSL_VECTOR2_UNARY(acos)
ZOSL_VECTOR2_UNARY(atan)
ZOSL_VECTOR2_UNARY(sinh)
ZOSL_VECTOR2_UNARY(cosh)
ZOSL_VECTOR2_UNARY(tanh)
ZOSL_VECTOR2_BINARY(fmod)
ZOSL_VECTOR2_BINARY(pow)
ZOSL_VECTOR2_BINARY(atan2)
ZOSL_VECTOR2_BINARY(min)
ZOSL_VECTOR2_BINARY(max)
ZOSL_VECTOR2_BINARY(step)
#undef ZOSL_VECTOR2_UNARY
#undef ZOSL_VECTOR2_BINARY

vector2 fabs (vector2 x) { return abs(x); }

// Each component has its own bounds here, while the float overload shares one pair, so clamp((-1,
// 4), 0, 1) gives (0, 1).
vector2 clamp (vector2 x, vector2 lo, vector2 hi) { return vector2(clamp(x.x, lo.x, hi.x), clamp(x.y, lo.y, hi.y)); }
vector2 clamp (vector2 x, float lo, float hi) { return vector2(clamp(x.x, lo, hi), clamp(x.y, lo, hi)); }

// A vector t blends each axis by its own amount: mix((0,0), (10,10), (0.25,1)) gives (2.5, 10).
vector2 mix (vector2 x, vector2 y, vector2 t) { return vector2(mix(x.x, y.x, t.x), mix(x.y, y.y, t.y)); }
vector2 mix (vector2 x, vector2 y, float t) { return vector2(mix(x.x, y.x, t), mix(x.y, y.y, t)); }

vector2 smoothstep (vector2 e0, vector2 e1, vector2 x) {
    return vector2(smoothstep(e0.x, e1.x, x.x), smoothstep(e0.y, e1.y, x.y));
}
vector2 smoothstep (float e0, float e1, vector2 x) {
    return vector2(smoothstep(e0, e1, x.x), smoothstep(e0, e1, x.y));
}

float dot (vector2 a, vector2 b) { return a.x * b.x + a.y * b.y; }
// hypot avoids squaring in plain floats, so length((3, 4)) is 5 without the squares overflowing
// for huge components.
float length (vector2 v) { return hypot(v.x, v.y); }
// Uses the vector2 subtraction above: distance((1,1), (4,5)) is length((3,4)), which is 5.
float distance (vector2 a, vector2 b) { return length(b - a); }
vector2 normalize (vector2 v) {
    float len = length(v);
    // A zero vector gives (0, 0) rather than dividing by zero; otherwise (3, 4) becomes (0.6,
    // 0.8).
    return len > 0 ? v / len : vector2(0, 0);
}

#endif
