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

namespace {

int segmentCount(SplineBasis basis, int nknots) { return (nknots - 4) / kBases[int(basis)].step + 1; }

// Regula falsi on [x0, x1], falling back to bisection for the last quarter of
// the iterations (or whenever the secant step leaves the bracket). It stops
// once the bracket, or the distance of the value from y, is below 1e-6, so the
// answer may sit that far short of the exact root; shaders are tuned to that.
// With T = Dualf the derivatives ride along through every step, so dx/dv is
// the one of the last secant step rather than 1 / spline'(x).
template <class T>
T invertOn(SplineBasis basis, const T& y, const float* knots, int nknots, float x0, float x1)
{
    constexpr int kMaxIters = 32;
    constexpr int kSecantIters = 3 * kMaxIters / 4;
    constexpr float kEps = 1.0e-6f;
    T xmin(x0), xmax(x1);
    T v0 = spline(basis, xmin, knots, nknots), v1 = spline(basis, xmax, knots, nknots);
    bool increasing = value(v0) < value(v1);
    float vlo = increasing ? value(v0) : value(v1);
    float vhi = increasing ? value(v1) : value(v0);
    float yv = value(y);
    if (!(yv >= vlo && yv <= vhi))
        return (yv < vlo) == increasing ? xmin : xmax;
    if (std::fabs(value(v0) - value(v1)) < kEps)
        return xmin;
    T x = xmin;
    for (int i = 0; i < kMaxIters; ++i) {
        T t(0.5f);
        if (i < kSecantIters) {
            t = (y - v0) / (v1 - v0);
            if (value(t) <= 0.0f || value(t) >= 1.0f)
                t = T(0.5f);
        }
        x = xmin + t * (xmax - xmin);
        T v = spline(basis, x, knots, nknots);
        if ((value(v) < yv) == increasing) {
            xmin = x;
            v0 = v;
        } else {
            xmax = x;
            v1 = v;
        }
        if (std::fabs(value(xmax) - value(xmin)) < kEps || std::fabs(value(v) - yv) < kEps)
            break;
    }
    return x;
}

// The root is sought only over the first segment whose end values bracket y,
// where the spline is a single cubic; when none does, over [0, 1], which gives
// the end nearer to y.
template <class T>
T invert(SplineBasis basis, const T& y, const float* knots, int nknots)
{
    if (nknots < 4)
        return T(0.0f);
    int segments = segmentCount(basis, nknots);
    float yv = value(y);
    for (int s = 0; s < segments; ++s) {
        float x0 = float(s) / float(segments), x1 = float(s + 1) / float(segments);
        float v0 = spline(basis, x0, knots, nknots), v1 = spline(basis, x1, knots, nknots);
        if ((yv >= v0 && yv <= v1) || (yv <= v0 && yv >= v1))
            return invertOn(basis, y, knots, nknots, x0, x1);
    }
    return invertOn(basis, y, knots, nknots, 0.0f, 1.0f);
}

}  // namespace

float splineinverse(SplineBasis basis, float v, const float* knots, int nknots)
{
    return invert(basis, v, knots, nknots);
}

Dualf splineinverse(SplineBasis basis, const Dualf& v, const float* knots, int nknots)
{
    return invert(basis, v, knots, nknots);
}

}  // namespace zosl::stdlib
