#pragma once
// Vector geometry on points, vectors and normals, plain and with derivatives.

#include "shadinglang/stdlib/math.h"

namespace zosl::stdlib {

inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Summed component by component in dual arithmetic, so the rounding of the
// derivatives is the same as for the same sum written out in a shader.
inline Dualf dot(const Dual3& a, const Dual3& b)
{
    return comp(a, 0) * comp(b, 0) + comp(a, 1) * comp(b, 1) + comp(a, 2) * comp(b, 2);
}

inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline Dual3 cross(const Dual3& a, const Dual3& b)
{
    return {cross(a.val, b.val), cross(a.dx, b.val) + cross(a.val, b.dx), cross(a.dy, b.val) + cross(a.val, b.dy)};
}

inline float length(const Vec3& v) { return std::sqrt(dot(v, v)); }
inline Dualf length(const Dual3& v) { return sqrt(dot(v, v)); }

inline float distance(const Vec3& a, const Vec3& b) { return length(a - b); }
inline Dualf distance(const Dual3& a, const Dual3& b) { return length(a - b); }

// Distance from q to the segment p0-p1.
template <class V>
inline auto distance(const V& p0, const V& p1, const V& q)
{
    V d = p1 - p0;
    auto len2 = dot(d, d);
    if (value(len2) == 0.0f)
        return distance(q, p0);
    auto t = dot(q - p0, d) / len2;
    if (value(t) <= 0.0f)
        return distance(q, p0);
    if (value(t) >= 1.0f)
        return distance(q, p1);
    return distance(q, p0 + d * t);
}

inline Vec3 normalize(const Vec3& v)
{
    float l = length(v);
    return l == 0.0f ? Vec3(0.0f) : v / l;
}
inline Dual3 normalize(const Dual3& v)
{
    Dualf l = length(v);
    if (l.val == 0.0f)
        return {};
    return v * safeDiv(Dualf(1.0f), l);
}

template <class V>
inline V faceforward(const V& n, const V& i, const V& nref)
{
    return value(dot(i, nref)) > 0.0f ? -n : n;
}

template <class V>
inline V reflect(const V& i, const V& n)
{
    return i - n * (2.0f * dot(n, i));
}

template <class V>
inline V refract(const V& i, const V& n, const decltype(dot(i, n))& eta)
{
    auto idotn = dot(i, n);
    auto k = 1.0f - eta * eta * (1.0f - idotn * idotn);
    if (value(k) < 0.0f)
        return V(Vec3(0.0f));
    return i * eta - n * (eta * idotn + sqrt(k));
}

// Fresnel reflectance of a dielectric for unpolarised light, with the reflected
// and refracted directions. eta is the ratio of the index outside to inside.
// The transmitted weight carries the eta^2 change of radiance across the
// boundary.
template <class V>
inline void fresnel(const V& i, const V& n, const decltype(dot(i, n))& eta, decltype(dot(i, n))& kr,
                    decltype(dot(i, n))& kt, V& r, V& t)
{
    using S = decltype(dot(i, n));
    S c = dot(i, n);
    if (value(c) < 0.0f)
        c = -c;
    r = reflect(i, n);
    S g = 1.0f / (eta * eta) - 1.0f + c * c;
    if (value(g) >= 0.0f) {
        g = sqrt(g);
        S beta = g - c;
        S f = (c * (g + c) - 1.0f) / (c * beta + 1.0f);
        f = 0.5f * (1.0f + f * f);
        S h = beta / (g + c);
        kr = h * h * f;
        kt = (1.0f - kr) * eta * eta;
        t = refract(i, n, eta);
    } else {
        kr = S(1.0f);
        kt = S(0.0f);
        t = V(Vec3(0.0f));
    }
}

// Rotates q by angle (radians) about the axis through p0 and p1.
Vec3 rotate(const Vec3& q, float angle, const Vec3& p0, const Vec3& p1);
Dual3 rotate(const Dual3& q, const Dualf& angle, const Dual3& p0, const Dual3& p1);
inline Vec3 rotate(const Vec3& q, float angle, const Vec3& axis) { return rotate(q, angle, Vec3(0.0f), axis); }
inline Dual3 rotate(const Dual3& q, const Dualf& angle, const Dual3& axis) { return rotate(q, angle, Dual3(), axis); }

// ---- derivative-based queries ----

inline float filterwidth(const Dualf& x) { return std::sqrt(x.dx * x.dx + x.dy * x.dy); }
inline Vec3 filterwidth(const Dual3& x)
{
    return Vec3(std::sqrt(x.dx.x * x.dx.x + x.dy.x * x.dy.x), std::sqrt(x.dx.y * x.dx.y + x.dy.y * x.dy.y),
                std::sqrt(x.dx.z * x.dx.z + x.dy.z * x.dy.z));
}
inline float area(const Dual3& p) { return length(cross(p.dx, p.dy)); }
// flipHandedness comes from the shader globals: surfaces whose parametric
// handedness disagrees with the renderer's get the opposite orientation.
inline Vec3 calculatenormal(const Dual3& p, bool flipHandedness)
{
    Vec3 n = cross(p.dx, p.dy);
    return flipHandedness ? -n : n;
}

// Step filtered over the footprint of s and edge (box filter of width w).
inline float aastep(float edge, float s, float dedge, float ds)
{
    float w = std::sqrt(dedge * dedge + ds * ds);
    if (w <= 0.0f)
        return step(edge, s);
    return std::clamp((s - edge) / w + 0.5f, 0.0f, 1.0f);
}
inline float aastep(const Dualf& edge, const Dualf& s) { return aastep(edge.val, s.val, filterwidth(edge), filterwidth(s)); }

}  // namespace zosl::stdlib
