#pragma once
// Dual numbers: a value with its derivatives along the two screen directions.
// Shading symbols that need derivatives are stored as three consecutive values
// [value, d/dx, d/dy]; Dual<T> has exactly that layout so the runtime can view
// such storage in place.

#include <Imath/ImathVec.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zosl::stdlib {

using Vec3 = Imath::V3f;

template <class T>
struct Dual {
    T val = T(0);
    T dx = T(0);
    T dy = T(0);

    constexpr Dual() = default;
    constexpr Dual(const T& v) : val(v) {}  // NOLINT: constants promote silently
    constexpr Dual(const T& v, const T& x, const T& y) : val(v), dx(x), dy(y) {}

    Dual& operator+=(const Dual& b) { val += b.val; dx += b.dx; dy += b.dy; return *this; }
    Dual& operator-=(const Dual& b) { val -= b.val; dx -= b.dx; dy -= b.dy; return *this; }
};

using Dualf = Dual<float>;
using Dual3 = Dual<Vec3>;

static_assert(sizeof(Dualf) == 3 * sizeof(float));
static_assert(sizeof(Dual3) == 9 * sizeof(float));

// ---- conversions between triples of duals and duals of triples ----

inline Dualf comp(const Dual3& v, int i) { return {v.val[i], v.dx[i], v.dy[i]}; }

inline Dual3 make3(const Dualf& x, const Dualf& y, const Dualf& z)
{
    return {Vec3(x.val, y.val, z.val), Vec3(x.dx, y.dx, z.dx), Vec3(x.dy, y.dy, z.dy)};
}

inline Dual3 splat(const Dualf& f) { return make3(f, f, f); }

inline void setComp(Dual3& v, int i, const Dualf& f)
{
    v.val[i] = f.val;
    v.dx[i] = f.dx;
    v.dy[i] = f.dy;
}

// Applies a scalar function to each component, for the "component by component"
// triple versions of the maths functions.
template <class F>
inline Vec3 map3(const Vec3& v, F&& f)
{
    return Vec3(f(v.x), f(v.y), f(v.z));
}

template <class F>
inline Dual3 map3(const Dual3& v, F&& f)
{
    return make3(f(comp(v, 0)), f(comp(v, 1)), f(comp(v, 2)));
}

template <class F>
inline Vec3 map3(const Vec3& a, const Vec3& b, F&& f)
{
    return Vec3(f(a.x, b.x), f(a.y, b.y), f(a.z, b.z));
}

template <class F>
inline Dual3 map3(const Dual3& a, const Dual3& b, F&& f)
{
    return make3(f(comp(a, 0), comp(b, 0)), f(comp(a, 1), comp(b, 1)), f(comp(a, 2), comp(b, 2)));
}

template <class F>
inline Vec3 map3(const Vec3& a, const Vec3& b, const Vec3& c, F&& f)
{
    return Vec3(f(a.x, b.x, c.x), f(a.y, b.y, c.y), f(a.z, b.z, c.z));
}

template <class F>
inline Dual3 map3(const Dual3& a, const Dual3& b, const Dual3& c, F&& f)
{
    return make3(f(comp(a, 0), comp(b, 0), comp(c, 0)), f(comp(a, 1), comp(b, 1), comp(c, 1)),
                 f(comp(a, 2), comp(b, 2), comp(c, 2)));
}

// ---- value access that works for plain and dual values alike ----

inline float value(float f) { return f; }
inline const Vec3& value(const Vec3& v) { return v; }
template <class T>
inline const T& value(const Dual<T>& d) { return d.val; }

// ---- arithmetic ----

template <class T>
inline Dual<T> operator-(const Dual<T>& a) { return {-a.val, -a.dx, -a.dy}; }

template <class T>
inline Dual<T> operator+(const Dual<T>& a, const Dual<T>& b) { return {a.val + b.val, a.dx + b.dx, a.dy + b.dy}; }
template <class T>
inline Dual<T> operator-(const Dual<T>& a, const Dual<T>& b) { return {a.val - b.val, a.dx - b.dx, a.dy - b.dy}; }

inline Dualf operator+(const Dualf& a, float b) { return {a.val + b, a.dx, a.dy}; }
inline Dualf operator+(float a, const Dualf& b) { return {a + b.val, b.dx, b.dy}; }
inline Dualf operator-(const Dualf& a, float b) { return {a.val - b, a.dx, a.dy}; }
inline Dualf operator-(float a, const Dualf& b) { return {a - b.val, -b.dx, -b.dy}; }

inline Dual3 operator+(const Dual3& a, const Vec3& b) { return {a.val + b, a.dx, a.dy}; }
inline Dual3 operator-(const Dual3& a, const Vec3& b) { return {a.val - b, a.dx, a.dy}; }
inline Dual3 operator-(const Vec3& a, const Dual3& b) { return {a - b.val, -b.dx, -b.dy}; }

inline Dualf operator*(const Dualf& a, const Dualf& b)
{
    return {a.val * b.val, a.val * b.dx + a.dx * b.val, a.val * b.dy + a.dy * b.val};
}
inline Dualf operator*(const Dualf& a, float b) { return {a.val * b, a.dx * b, a.dy * b}; }
inline Dualf operator*(float a, const Dualf& b) { return {a * b.val, a * b.dx, a * b.dy}; }

// Component-wise product of triples (colour * colour, vector * vector).
inline Dual3 operator*(const Dual3& a, const Dual3& b)
{
    return {a.val * b.val, a.val * b.dx + a.dx * b.val, a.val * b.dy + a.dy * b.val};
}
inline Dual3 operator*(const Dual3& a, const Dualf& b)
{
    return {a.val * b.val, a.val * b.dx + a.dx * b.val, a.val * b.dy + a.dy * b.val};
}
inline Dual3 operator*(const Dualf& a, const Dual3& b) { return b * a; }
inline Dual3 operator*(const Dual3& a, float b) { return {a.val * b, a.dx * b, a.dy * b}; }
inline Dual3 operator*(float a, const Dual3& b) { return b * a; }
inline Dual3 operator*(const Dual3& a, const Vec3& b) { return {a.val * b, a.dx * b, a.dy * b}; }

// ---- safe division ----
// Shaders must never trap or poison a whole image with NaN: float and integer
// division by zero give 0. A triple divided by a triple divides per component
// with IEEE rules (x/0 = inf), which is what shaders written for this language
// observe.

inline float safeDiv(float a, float b) { return b == 0.0f ? 0.0f : a / b; }

inline int safeDiv(int a, int b)
{
    if (b == 0)
        return 0;
    if (b == -1)  // INT_MIN / -1 overflows; wrap like the hardware would without trapping
        return int(0u - uint32_t(a));
    return a / b;
}

inline int safeMod(int a, int b)
{
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}

inline Dualf safeDiv(const Dualf& a, const Dualf& b)
{
    if (b.val == 0.0f)
        return {};
    // The value is a true quotient, rounded once, so shaders see the same
    // bits as from any other float division.
    float inv = 1.0f / b.val;
    float q = a.val / b.val;
    return {q, (a.dx - q * b.dx) * inv, (a.dy - q * b.dy) * inv};
}

// Triple / triple (and triple / float, promoted): IEEE per component
// (x/0 is +-inf, 0/0 NaN).
inline Vec3 divide(const Vec3& a, const Vec3& b) { return Vec3(a.x / b.x, a.y / b.y, a.z / b.z); }

inline Dual3 divide(const Dual3& a, const Dual3& b)
{
    Vec3 q = divide(a.val, b.val);
    return {q, divide(a.dx - q * b.dx, b.val), divide(a.dy - q * b.dy, b.val)};
}

inline Dualf operator/(const Dualf& a, const Dualf& b) { return safeDiv(a, b); }
inline Dualf operator/(const Dualf& a, float b) { return safeDiv(a, Dualf(b)); }
inline Dual3 operator/(const Dual3& a, const Dualf& b) { return divide(a, splat(b)); }
inline Dual3 operator/(const Dual3& a, float b) { return divide(a, splat(Dualf(b))); }
inline Dual3 operator/(const Dual3& a, const Dual3& b) { return divide(a, b); }

// ---- chain rule helper: f(a) with f'(a) known ----

inline Dualf chain(const Dualf& a, float f, float dfda) { return {f, dfda * a.dx, dfda * a.dy}; }

// ---- derivative queries ----

template <class T>
inline T Dx(const Dual<T>& a) { return a.dx; }
template <class T>
inline T Dy(const Dual<T>& a) { return a.dy; }

}  // namespace zosl::stdlib
