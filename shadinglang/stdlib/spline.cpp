#include "shadinglang/stdlib/spline.h"

#include <algorithm>
#include <cmath>

namespace zosl::stdlib {

bool splineBasisFromName(std::string_view name, SplineBasis& basis)
{
    struct Entry {
        std::string_view name;
        SplineBasis basis;
    };
    static constexpr Entry kNames[] = {
        {"catmull-rom", SplineBasis::CatmullRom}, {"catmullrom", SplineBasis::CatmullRom},
        {"bezier", SplineBasis::Bezier},          {"bspline", SplineBasis::BSpline},
        {"hermite", SplineBasis::Hermite},        {"linear", SplineBasis::Linear},
        {"constant", SplineBasis::Constant},
    };
    for (const Entry& e : kNames)
        if (e.name == name) {
            basis = e.basis;
            return true;
        }
    return false;
}

namespace {

// Cubic basis matrices: the segment is ((c0 t + c1) t + c2) t + c3 with
// c = M * (k0, k1, k2, k3).
struct BasisInfo {
    float m[4][4];
    int step;  // knots advanced per segment
};

constexpr float k6 = 1.0f / 6.0f;
constexpr BasisInfo kBases[] = {
    {{{-0.5f, 1.5f, -1.5f, 0.5f}, {1.0f, -2.5f, 2.0f, -0.5f}, {-0.5f, 0.0f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
     1},  // catmull-rom
    {{{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}}, 3},  // bezier
    {{{-k6, 3 * k6, -3 * k6, k6}, {3 * k6, -6 * k6, 3 * k6, 0}, {-3 * k6, 0, 3 * k6, 0}, {k6, 4 * k6, k6, 0}},
     1},  // bspline
    {{{2, 1, -2, 1}, {-3, -2, 3, -1}, {0, 1, 0, 0}, {1, 0, 0, 0}}, 2},  // hermite: p0, t0, p1, t1
    {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, -1, 1, 0}, {0, 1, 0, 0}}, 1},      // linear
    {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}}, 1},       // constant
};

// Where x falls: the first knot of its segment, the weight of each of the four
// knots, and the weights' derivative with respect to x.
struct Weights {
    int first = 0;
    float w[4] = {0, 0, 0, 0};
    float dw[4] = {0, 0, 0, 0};
    bool valid = false;
};

Weights weightsAt(SplineBasis basis, float x, int nknots)
{
    Weights r;
    if (nknots < 4)
        return r;
    const BasisInfo& b = kBases[int(basis)];
    int segments = (nknots - 4) / b.step + 1;
    x = std::clamp(x, 0.0f, 1.0f);
    if (!(x == x))  // NaN lands on the first segment
        x = 0.0f;
    float sx = x * float(segments);
    int seg = std::min(int(sx), segments - 1);
    float t = sx - float(seg);
    r.first = seg * b.step;
    r.valid = true;
    if (basis == SplineBasis::Constant) {
        // The constant basis holds each segment's value with no blending.
        r.w[1] = 1.0f;
        return r;
    }
    for (int k = 0; k < 4; ++k) {
        float c0 = b.m[0][k], c1 = b.m[1][k], c2 = b.m[2][k], c3 = b.m[3][k];
        r.w[k] = ((c0 * t + c1) * t + c2) * t + c3;
        r.dw[k] = ((3.0f * c0 * t + 2.0f * c1) * t + c2) * float(segments);
    }
    return r;
}

template <class K>
K zeroOf() { return K(0.0f); }
template <>
Vec3 zeroOf<Vec3>() { return Vec3(0.0f); }

template <class K>
K evalPlain(SplineBasis basis, float x, const K* knots, int nknots)
{
    Weights w = weightsAt(basis, x, nknots);
    if (!w.valid)
        return nknots > 0 ? knots[0] : zeroOf<K>();
    K r = knots[w.first] * w.w[0];
    for (int k = 1; k < 4; ++k)
        r = r + knots[w.first + k] * w.w[k];
    return r;
}

// Value from the weights and the knot values; derivative from the weights'
// slope (through x) plus the knots' own derivatives.
template <class T, class K>
Dual<T> evalDual(SplineBasis basis, const Dualf& x, const K* knots, int nknots)
{
    Weights w = weightsAt(basis, x.val, nknots);
    Dual<T> r;
    if (!w.valid) {
        if (nknots > 0)
            r = Dual<T>(knots[0]);
        return r;
    }
    // Clamped x has no slope outside [0, 1]; at the ends themselves it keeps
    // the slope of the end segment.
    bool inside = x.val >= 0.0f && x.val <= 1.0f;
    T slope = zeroOf<T>();
    for (int k = 0; k < 4; ++k) {
        Dual<T> kn(knots[w.first + k]);
        r.val = r.val + kn.val * w.w[k];
        r.dx = r.dx + kn.dx * w.w[k];
        r.dy = r.dy + kn.dy * w.w[k];
        slope = slope + kn.val * w.dw[k];
    }
    if (inside) {
        r.dx = r.dx + slope * x.dx;
        r.dy = r.dy + slope * x.dy;
    }
    return r;
}

}  // namespace

float spline(SplineBasis basis, float x, const float* knots, int nknots)
{
    return evalPlain(basis, x, knots, nknots);
}
Vec3 spline(SplineBasis basis, float x, const Vec3* knots, int nknots)
{
    return evalPlain(basis, x, knots, nknots);
}
Dualf spline(SplineBasis basis, const Dualf& x, const Dualf* knots, int nknots)
{
    return evalDual<float>(basis, x, knots, nknots);
}
Dual3 spline(SplineBasis basis, const Dualf& x, const Dual3* knots, int nknots)
{
    return evalDual<Vec3>(basis, x, knots, nknots);
}
Dualf spline(SplineBasis basis, const Dualf& x, const float* knots, int nknots)
{
    return evalDual<float>(basis, x, knots, nknots);
}
Dual3 spline(SplineBasis basis, const Dualf& x, const Vec3* knots, int nknots)
{
    return evalDual<Vec3>(basis, x, knots, nknots);
}

// The spline of monotonic knots is monotonic in x, so bisection on [0, 1]
// finds the inverse robustly; values beyond the ends give 0 or 1.
float splineinverse(SplineBasis basis, float v, const float* knots, int nknots)
{
    if (nknots < 4)
        return 0.0f;
    float lo = 0.0f, hi = 1.0f;
    float vlo = spline(basis, lo, knots, nknots);
    float vhi = spline(basis, hi, knots, nknots);
    bool increasing = vhi >= vlo;
    if (increasing ? v <= vlo : v >= vlo)
        return 0.0f;
    if (increasing ? v >= vhi : v <= vhi)
        return 1.0f;
    for (int i = 0; i < 40; ++i) {
        float mid = 0.5f * (lo + hi);
        if (mid <= lo || mid >= hi)
            break;
        float vm = spline(basis, mid, knots, nknots);
        if ((vm < v) == increasing)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5f * (lo + hi);
}

Dualf splineinverse(SplineBasis basis, const Dualf& v, const float* knots, int nknots)
{
    float x = splineinverse(basis, v.val, knots, nknots);
    if (x <= 0.0f || x >= 1.0f)
        return Dualf(x);
    // dx/dv = 1 / (dspline/dx) at the solution.
    Dualf s = spline(basis, Dualf(x, 1.0f, 0.0f), knots, nknots);
    float inv = s.dx != 0.0f ? 1.0f / s.dx : 0.0f;
    return {x, v.dx * inv, v.dy * inv};
}

}  // namespace zosl::stdlib
