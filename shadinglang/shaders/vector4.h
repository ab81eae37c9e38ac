// vector4: a four-dimensional vector, such as a homogeneous position.
// Arithmetic works component by component, with plain numbers applied to
// every component; the maths functions of the built-in vector type are
// overloaded for it, with dot, length, distance and normalize in 4D.

#ifndef VECTOR4_H
#define VECTOR4_H

// Holds four plain floats; vec4ToVec3 treats w as the homogeneous divisor for x, y and z.
struct vector4 {
    float x;
    float y;
    float z;
    float w;
};

// Generates three overloads per operator, vector4 with vector4 and either order with a float, so 2
// - v gives (2-v.x, 2-v.y, 2-v.z, 2-v.w), not v - 2.
#define ZOSL_VECTOR4_BINARY_OP(name, op)                                  \
    vector4 __operator__##name##__ (vector4 a, vector4 b) {               \
        return vector4(a.x op b.x, a.y op b.y, a.z op b.z, a.w op b.w);   \
    }                                                                     \
    vector4 __operator__##name##__ (vector4 a, float b) {                 \
        return vector4(a.x op b, a.y op b, a.z op b, a.w op b);           \
    }                                                                     \
    vector4 __operator__##name##__ (float a, vector4 b) {                 \
        return vector4(a op b.x, a op b.y, a op b.z, a op b.w);           \
    }

ZOSL_VECTOR4_BINARY_OP(add, +)
ZOSL_VECTOR4_BINARY_OP(sub, -)
ZOSL_VECTOR4_BINARY_OP(mul, *)
ZOSL_VECTOR4_BINARY_OP(div, /)
#undef ZOSL_VECTOR4_BINARY_OP

vector4 __operator__neg__ (vector4 a) { return vector4(-a.x, -a.y, -a.z, -a.w); }
// Exact float comparison of all four components; every one must match for a result of 1.
int __operator__eq__ (vector4 a, vector4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
// Returns 1 as soon as any one of the four components differs.
int __operator__neq__ (vector4 a, vector4 b) { return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w; }

// Applies the float function of the same name to each component: floor((1.5, -1.5, 2, 0.2)) gives
// (1, -2, 2, 0).
#define ZOSL_VECTOR4_UNARY(f) \
    vector4 f (vector4 a) { return vector4(f(a.x), f(a.y), f(a.z), f(a.w)); }
// The second argument may be a vector or one float shared by all components; pow((2,3,4,5), 2)
// gives (4,9,16,25).
#define ZOSL_VECTOR4_BINARY(f)                                                                                \
    vector4 f (vector4 a, vector4 b) { return vector4(f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)); } \
    vector4 f (vector4 a, float b) { return vector4(f(a.x, b), f(a.y, b), f(a.z, b), f(a.w, b)); }

ZOSL_VECTOR4_UNARY(abs)
ZOSL_VECTOR4_UNARY(ceil)
ZOSL_VECTOR4_UNARY(floor)
ZOSL_VECTOR4_UNARY(round)
ZOSL_VECTOR4_UNARY(trunc)
ZOSL_VECTOR4_UNARY(sign)
ZOSL_VECTOR4_UNARY(sqrt)
ZOSL_VECTOR4_UNARY(inversesqrt)
ZOSL_VECTOR4_UNARY(exp)
ZOSL_VECTOR4_UNARY(exp2)
ZOSL_VECTOR4_UNARY(expm1)
ZOSL_VECTOR4_UNARY(log)
ZOSL_VECTOR4_UNARY(log2)
ZOSL_VECTOR4_UNARY(log10)
ZOSL_VECTOR4_UNARY(sin)
ZOSL_VECTOR4_UNARY(cos)
ZOSL_VECTOR4_UNARY(tan)
ZOSL_VECTOR4_UNARY(asin)
ZOSL_VECTOR4_UNARY(acos)
ZOSL_VECTOR4_UNARY(atan)
ZOSL_VECTOR4_UNARY(sinh)
ZOSL_VECTOR4_UNARY(cosh)
ZOSL_VECTOR4_UNARY(tanh)
ZOSL_VECTOR4_BINARY(fmod)
ZOSL_VECTOR4_BINARY(pow)
ZOSL_VECTOR4_BINARY(atan2)
ZOSL_VECTOR4_BINARY(min)
ZOSL_VECTOR4_BINARY(max)
ZOSL_VECTOR4_BINARY(step)
#undef ZOSL_VECTOR4_UNARY
#undef ZOSL_VECTOR4_BINARY

vector4 fabs (vector4 a) { return abs(a); }

// Per-component bounds let each axis clamp differently, for example w to [0,1] and xyz to a wider
// range.
vector4 clamp (vector4 v, vector4 lo, vector4 hi) {
    return vector4(clamp(v.x, lo.x, hi.x), clamp(v.y, lo.y, hi.y), clamp(v.z, lo.z, hi.z), clamp(v.w, lo.w, hi.w));
}
// Both bounds are shared by all four components.
vector4 clamp (vector4 v, float lo, float hi) {
    return vector4(clamp(v.x, lo, hi), clamp(v.y, lo, hi), clamp(v.z, lo, hi), clamp(v.w, lo, hi));
}

// A vector t blends each component by its own weight; a float t blends all four alike.
vector4 mix (vector4 a, vector4 b, vector4 t) {
    return vector4(mix(a.x, b.x, t.x), mix(a.y, b.y, t.y), mix(a.z, b.z, t.z), mix(a.w, b.w, t.w));
}
vector4 mix (vector4 a, vector4 b, float t) {
    return vector4(mix(a.x, b.x, t), mix(a.y, b.y, t), mix(a.z, b.z, t), mix(a.w, b.w, t));
}

// Edges are given per component here, but shared by all four in the float overload below.
vector4 smoothstep (vector4 e0, vector4 e1, vector4 v) {
    return vector4(smoothstep(e0.x, e1.x, v.x), smoothstep(e0.y, e1.y, v.y), smoothstep(e0.z, e1.z, v.z),
                   smoothstep(e0.w, e1.w, v.w));
}
vector4 smoothstep (float e0, float e1, vector4 v) {
    return vector4(smoothstep(e0, e1, v.x), smoothstep(e0, e1, v.y), smoothstep(e0, e1, v.z), smoothstep(e0, e1, v.w));
}

// Includes w, so two homogeneous vectors with different w contribute that product too.
float dot (vector4 a, vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// Squares and sums all four components before the root: length((1,2,2,4)) is sqrt(25), which is 5.
float length (vector4 v) { return sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w); }
// Relies on the vector4 subtraction above, so w differences count toward the distance.
float distance (vector4 a, vector4 b) { return length(b - a); }
vector4 normalize (vector4 v) {
    float len = length(v);
    // The zero vector yields all zeros instead of dividing by zero; (0,0,3,4) becomes
    // (0,0,0.6,0.8).
    return len > 0 ? v / len : vector4(0, 0, 0, 0);
}

// The 3D point a homogeneous vector stands for; w = 0 (a direction) keeps xyz.
vector vec4ToVec3 (vector4 v) {
    // A nonzero w divides through: (2, 4, 6, 2) gives (1, 2, 3).
    return v.w != 0 ? vector(v.x / v.w, v.y / v.w, v.z / v.w) : vector(v.x, v.y, v.z);
}

#endif
