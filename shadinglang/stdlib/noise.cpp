/*
 * Maps shader noise names and optional arguments onto settings, then evaluates a noise kind at 1
 * to 4 coordinates. The noise and pnoise entry points clamp dims and go through
 * plainValue/plainTriple or dualValue/dualTriple. Those funnel into evalChannel or evalTriple,
 * which round periods to whole lattice periods and dispatch to the noise_kinds algorithms.
 * Derivative variants split dual coordinates into values and screen derivatives and request the
 * noise gradient only when some derivative is nonzero. They then apply the chain rule. The
 * unsigned kinds are the signed ones remapped from [-1, 1] to [0, 1].
 */
#include "shadinglang/stdlib/noise.h"

#include "shadinglang/stdlib/noise_hash.h"
#include "shadinglang/stdlib/noise_kinds.h"

#include <algorithm>
#include <cmath>

namespace zosl::stdlib {

bool noiseKindFromName(std::string_view name, NoiseKind& kind)
{
    struct Entry {
        std::string_view name;
        NoiseKind kind;
    };
    static constexpr Entry kNames[] = {
        {"perlin", NoiseKind::Perlin}, {"snoise", NoiseKind::Perlin},     {"uperlin", NoiseKind::UPerlin},
        {"noise", NoiseKind::UPerlin}, {"cell", NoiseKind::Cell},         {"cellnoise", NoiseKind::Cell},
        {"hash", NoiseKind::Hash},     {"hashnoise", NoiseKind::Hash},    {"simplex", NoiseKind::Simplex},
        {"usimplex", NoiseKind::USimplex}, {"gabor", NoiseKind::Gabor},
    };
    // Linear search in which several aliases map to one kind; on failure kind is left unchanged.
    for (const Entry& e : kNames)
        if (e.name == name) {
            kind = e.kind;
            return true;
        }
    return false;
}

bool setNoiseOption(NoiseOptions& opt, std::string_view name, const float* values, int count, bool isInt)
{
    // Integer arguments arrive in the float array and are truncated by int(). anisotropic and
    // do_filter accept only an int, and direction only three floats, while bandwidth and impulses
    // accept either.
    if (name == "anisotropic" && isInt && count == 1) {
        opt.anisotropic = int(values[0]);
        return true;
    }
    if (name == "do_filter" && isInt && count == 1) {
        opt.doFilter = int(values[0]);
        return true;
    }
    if (name == "direction" && !isInt && count == 3) {
        opt.direction = Vec3(values[0], values[1], values[2]);
        return true;
    }
    if (name == "bandwidth" && count == 1) {
        opt.bandwidth = values[0];
        return true;
    }
    if (name == "impulses" && count == 1) {
        opt.impulses = values[0];
        return true;
    }
    return false;
}

namespace {

// Keeps dims within the 4-element scratch arrays below; for example, 0 becomes 1 and 7 becomes 4.
int clampDims(int dims) { return std::clamp(dims, 1, 4); }

// Lattice noises repeat only with whole periods; a period below 1 means 1.
void latticePeriods(int dims, const float* period, int* out)
{
    for (int k = 0; k < dims; ++k) {
        // Rounds to nearest and caps at 2^30 to keep the int conversion in range. For example, 2.4
        // gives 2, while 0.3 rounds to 0 and becomes 1, and NaN fails the test and also becomes 1.
        float p = std::round(period[k]);
        out[k] = p >= 1.0f ? (p < 1073741824.0f ? int(p) : 1 << 30) : 1;
    }
}

// (v + 1) / 2, with the partials halved to match.
float toUnsigned(float v, float* grad, int dims)
{
    // The remap has slope 1/2, so each partial is halved too.
    if (grad)
        for (int k = 0; k < dims; ++k)
            grad[k] *= 0.5f;
    return 0.5f * (v + 1.0f);
}

// One channel of one kind: value and, when grad is given, the partials.
// dxdx/dxdy are the coordinates' screen derivatives (gabor filtering).
float evalChannel(NoiseKind kind, int dims, const float* x, const float* dxdx, const float* dxdy,
                  const float* period, int channel, const NoiseOptions& opt, float* grad)
{
    int iperiod[4];
    const int* ip = nullptr;
    // Hash noise receives the raw float periods. Without a period, ip stays null and the lattice
    // kinds do not repeat.
    if (period && kind != NoiseKind::Hash) {
        latticePeriods(dims, period, iperiod);
        ip = iperiod;
    }
    switch (kind) {
    case NoiseKind::Perlin: return noise_kinds::perlin(dims, x, ip, channel, grad);
    case NoiseKind::UPerlin: return toUnsigned(noise_kinds::perlin(dims, x, ip, channel, grad), grad, dims);
    case NoiseKind::Simplex:
    case NoiseKind::USimplex: {
        // The simplex lattice is skewed and cannot wrap on an axis-aligned
        // period, so the periodic form uses the gradient lattice instead.
        float v = ip ? noise_kinds::perlin(dims, x, ip, channel, grad)
                     : noise_kinds::simplex(dims, x, channel, grad);
        return kind == NoiseKind::Simplex ? v : toUnsigned(v, grad, dims);
    }
    // Cell and hash report zero partials, so their results carry no derivatives.
    case NoiseKind::Cell:
        if (grad)
            std::fill(grad, grad + dims, 0.0f);
        return noise_kinds::cell(dims, x, ip, channel);
    case NoiseKind::Hash:
        if (grad)
            std::fill(grad, grad + dims, 0.0f);
        return noise_kinds::hash(dims, x, period, channel);
    case NoiseKind::Gabor:
        return noise_kinds::gabor(dims, x, dxdx, dxdy, ip, channel, opt, grad);
    }
    return 0.0f;
}

float plainValue(NoiseKind kind, int dims, const float* x, const float* period, int channel,
                 const NoiseOptions& opt)
{
    // Channel -1 requests a single float result, as opposed to a triple's channels 0..2.
    return evalChannel(kind, dims, x, nullptr, nullptr, period, channel, opt, nullptr);
}

// The three channels of a triple. Gradient noise computes them in one pass
// over the lattice (they share its hashes); the other kinds channel by
// channel. grad, when given, receives channel c's partials at grad[4 * c].
void evalTriple(NoiseKind kind, int dims, const float* x, const float* dxdx, const float* dxdy,
                const float* period, const NoiseOptions& opt, float* value, float* grad)
{
    // Perlin kinds, and simplex kinds with a period (which evalChannel routes to Perlin), share
    // one lattice pass for all three channels.
    bool gradient = kind == NoiseKind::Perlin || kind == NoiseKind::UPerlin
                    || (period && (kind == NoiseKind::Simplex || kind == NoiseKind::USimplex));
    if (!gradient) {
        for (int c = 0; c < 3; ++c)
            value[c] = evalChannel(kind, dims, x, dxdx, dxdy, period, c, opt, grad ? grad + 4 * c : nullptr);
        return;
    }
    int iperiod[4];
    if (period)
        latticePeriods(dims, period, iperiod);
    noise_kinds::perlinTriple(dims, x, period ? iperiod : nullptr, value, grad);
    // perlinTriple yields signed values, so the unsigned kinds remap here and halve each channel's
    // partials.
    if (kind != NoiseKind::Perlin && kind != NoiseKind::Simplex)
        for (int c = 0; c < 3; ++c)
            value[c] = toUnsigned(value[c], grad ? grad + 4 * c : nullptr, dims);
}

// The coordinates' values and screen derivatives, apart; true if any
// derivative is not zero.
bool splitDuals(int dims, const Dualf* x, float* v, float* ddx, float* ddy)
{
    bool hasDerivs = false;
    for (int k = 0; k < dims; ++k) {
        v[k] = x[k].val;
        ddx[k] = x[k].dx;
        ddy[k] = x[k].dy;
        // If every coordinate's derivatives are zero, the gradient computation is skipped
        // entirely.
        hasDerivs |= (ddx[k] != 0.0f || ddy[k] != 0.0f);
    }
    return hasDerivs;
}

// The chain rule through the coordinates' derivatives.
Dualf chainGrad(int dims, float val, const float* grad, const float* ddx, const float* ddy)
{
    // Each screen derivative is the sum over k of dnoise/dx_k times that coordinate's derivative.
    // For example, grad (0.5, -1) and ddx (0.1, 0.2) give dx = 0.05 - 0.2 = -0.15.
    Dualf r(val);
    for (int k = 0; k < dims; ++k) {
        r.dx += grad[k] * ddx[k];
        r.dy += grad[k] * ddy[k];
    }
    return r;
}

// Value with derivatives.
Dualf dualValue(NoiseKind kind, int dims, const Dualf* x, const float* period, int channel,
                const NoiseOptions& opt)
{
    // Zero-filled to 4 so any clamped dims fits. The derivatives also reach evalChannel for gabor
    // filtering.
    float v[4] = {}, ddx[4] = {}, ddy[4] = {}, grad[4] = {};
    bool hasDerivs = splitDuals(dims, x, v, ddx, ddy);
    float val = evalChannel(kind, dims, v, ddx, ddy, period, channel, opt, hasDerivs ? grad : nullptr);
    return hasDerivs ? chainGrad(dims, val, grad, ddx, ddy) : Dualf(val);
}

Vec3 plainTriple(NoiseKind kind, int dims, const float* x, const float* period, const NoiseOptions& opt)
{
    float value[3];
    evalTriple(kind, dims, x, nullptr, nullptr, period, opt, value, nullptr);
    return Vec3(value[0], value[1], value[2]);
}

Dual3 dualTriple(NoiseKind kind, int dims, const Dualf* x, const float* period, const NoiseOptions& opt)
{
    // grad holds three blocks of 4, with channel c at grad[4 * c], matching evalTriple's layout.
    float v[4] = {}, ddx[4] = {}, ddy[4] = {}, value[3], grad[12] = {};
    bool hasDerivs = splitDuals(dims, x, v, ddx, ddy);
    evalTriple(kind, dims, v, ddx, ddy, period, opt, value, hasDerivs ? grad : nullptr);
    if (!hasDerivs)
        return make3(Dualf(value[0]), Dualf(value[1]), Dualf(value[2]));
    return make3(chainGrad(dims, value[0], grad, ddx, ddy), chainGrad(dims, value[1], grad + 4, ddx, ddy),
                 chainGrad(dims, value[2], grad + 8, ddx, ddy));
}

}  // namespace

float noiseFloat(NoiseKind kind, int dims, const float* x, const NoiseOptions& opt)
{
    return plainValue(kind, clampDims(dims), x, nullptr, -1, opt);
}

Vec3 noiseTriple(NoiseKind kind, int dims, const float* x, const NoiseOptions& opt)
{
    return plainTriple(kind, clampDims(dims), x, nullptr, opt);
}

Dualf noiseFloat(NoiseKind kind, int dims, const Dualf* x, const NoiseOptions& opt)
{
    return dualValue(kind, clampDims(dims), x, nullptr, -1, opt);
}

Dual3 noiseTriple(NoiseKind kind, int dims, const Dualf* x, const NoiseOptions& opt)
{
    return dualTriple(kind, clampDims(dims), x, nullptr, opt);
}

// Differs from noiseFloat only by passing period, which must hold dims values.
float pnoiseFloat(NoiseKind kind, int dims, const float* x, const float* period, const NoiseOptions& opt)
{
    return plainValue(kind, clampDims(dims), x, period, -1, opt);
}

Vec3 pnoiseTriple(NoiseKind kind, int dims, const float* x, const float* period, const NoiseOptions& opt)
{
    return plainTriple(kind, clampDims(dims), x, period, opt);
}

Dualf pnoiseFloat(NoiseKind kind, int dims, const Dualf* x, const float* period, const NoiseOptions& opt)
{
    return dualValue(kind, clampDims(dims), x, period, -1, opt);
}

Dual3 pnoiseTriple(NoiseKind kind, int dims, const Dualf* x, const float* period, const NoiseOptions& opt)
{
    return dualTriple(kind, clampDims(dims), x, period, opt);
}

float gaborPeriodUnit(const NoiseOptions& opt) { return noise_kinds::gaborCellSize(opt); }

// Hashes float bit patterns, so 0.0 and -0.0 hash differently.
int hashCoords(int dims, const float* x)
{
    dims = clampDims(dims);
    uint32_t k[4];
    for (int i = 0; i < dims; ++i)
        k[i] = noise_hash::floatBits(x[i]);
    return int(noise_hash::hashKeys(k, dims));
}

int hashInt(int i)
{
    uint32_t k = uint32_t(i);
    // One key, so the result equals hashCoords of a float with the same bits.
    return int(noise_hash::hashKeys(&k, 1));
}

}  // namespace zosl::stdlib
