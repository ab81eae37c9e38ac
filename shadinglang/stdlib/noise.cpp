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
    for (const Entry& e : kNames)
        if (e.name == name) {
            kind = e.kind;
            return true;
        }
    return false;
}

bool setNoiseOption(NoiseOptions& opt, std::string_view name, const float* values, int count, bool isInt)
{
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

int clampDims(int dims) { return std::clamp(dims, 1, 4); }

// Lattice noises repeat only with whole periods; a period below 1 means 1.
void latticePeriods(int dims, const float* period, int* out)
{
    for (int k = 0; k < dims; ++k) {
        float p = std::round(period[k]);
        out[k] = p >= 1.0f ? (p < 1073741824.0f ? int(p) : 1 << 30) : 1;
    }
}

// One channel of one kind: value and, when grad is given, the partials.
// dxdx/dxdy are the coordinates' screen derivatives (gabor filtering).
float evalChannel(NoiseKind kind, int dims, const float* x, const float* dxdx, const float* dxdy,
                  const float* period, int channel, const NoiseOptions& opt, float* grad)
{
    int iperiod[4];
    const int* ip = nullptr;
    if (period && kind != NoiseKind::Hash) {
        latticePeriods(dims, period, iperiod);
        ip = iperiod;
    }
    switch (kind) {
    case NoiseKind::Perlin: return noise_kinds::perlin(dims, x, ip, channel, grad);
    case NoiseKind::UPerlin: {
        float v = noise_kinds::perlin(dims, x, ip, channel, grad);
        if (grad)
            for (int k = 0; k < dims; ++k)
                grad[k] *= 0.5f;
        return 0.5f * (v + 1.0f);
    }
    case NoiseKind::Simplex:
    case NoiseKind::USimplex: {
        // The simplex lattice is skewed and cannot wrap on an axis-aligned
        // period, so the periodic form uses the gradient lattice instead.
        float v = ip ? noise_kinds::perlin(dims, x, ip, channel, grad)
                     : noise_kinds::simplex(dims, x, channel, grad);
        if (kind == NoiseKind::Simplex)
            return v;
        if (grad)
            for (int k = 0; k < dims; ++k)
                grad[k] *= 0.5f;
        return 0.5f * (v + 1.0f);
    }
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
    return evalChannel(kind, dims, x, nullptr, nullptr, period, channel, opt, nullptr);
}

// Value with derivatives: the chain rule through the coordinates' derivatives.
Dualf dualValue(NoiseKind kind, int dims, const Dualf* x, const float* period, int channel,
                const NoiseOptions& opt)
{
    float v[4] = {}, ddx[4] = {}, ddy[4] = {}, grad[4] = {};
    bool hasDerivs = false;
    for (int k = 0; k < dims; ++k) {
        v[k] = x[k].val;
        ddx[k] = x[k].dx;
        ddy[k] = x[k].dy;
        hasDerivs |= (ddx[k] != 0.0f || ddy[k] != 0.0f);
    }
    float val = evalChannel(kind, dims, v, ddx, ddy, period, channel, opt, hasDerivs ? grad : nullptr);
    Dualf r(val);
    if (hasDerivs)
        for (int k = 0; k < dims; ++k) {
            r.dx += grad[k] * ddx[k];
            r.dy += grad[k] * ddy[k];
        }
    return r;
}

}  // namespace

float noiseFloat(NoiseKind kind, int dims, const float* x, const NoiseOptions& opt)
{
    return plainValue(kind, clampDims(dims), x, nullptr, -1, opt);
}

Vec3 noiseTriple(NoiseKind kind, int dims, const float* x, const NoiseOptions& opt)
{
    dims = clampDims(dims);
    return Vec3(plainValue(kind, dims, x, nullptr, 0, opt), plainValue(kind, dims, x, nullptr, 1, opt),
                plainValue(kind, dims, x, nullptr, 2, opt));
}

Dualf noiseFloat(NoiseKind kind, int dims, const Dualf* x, const NoiseOptions& opt)
{
    return dualValue(kind, clampDims(dims), x, nullptr, -1, opt);
}

Dual3 noiseTriple(NoiseKind kind, int dims, const Dualf* x, const NoiseOptions& opt)
{
    dims = clampDims(dims);
    return make3(dualValue(kind, dims, x, nullptr, 0, opt), dualValue(kind, dims, x, nullptr, 1, opt),
                 dualValue(kind, dims, x, nullptr, 2, opt));
}

float pnoiseFloat(NoiseKind kind, int dims, const float* x, const float* period, const NoiseOptions& opt)
{
    return plainValue(kind, clampDims(dims), x, period, -1, opt);
}

Vec3 pnoiseTriple(NoiseKind kind, int dims, const float* x, const float* period, const NoiseOptions& opt)
{
    dims = clampDims(dims);
    return Vec3(plainValue(kind, dims, x, period, 0, opt), plainValue(kind, dims, x, period, 1, opt),
                plainValue(kind, dims, x, period, 2, opt));
}

Dualf pnoiseFloat(NoiseKind kind, int dims, const Dualf* x, const float* period, const NoiseOptions& opt)
{
    return dualValue(kind, clampDims(dims), x, period, -1, opt);
}

Dual3 pnoiseTriple(NoiseKind kind, int dims, const Dualf* x, const float* period, const NoiseOptions& opt)
{
    dims = clampDims(dims);
    return make3(dualValue(kind, dims, x, period, 0, opt), dualValue(kind, dims, x, period, 1, opt),
                 dualValue(kind, dims, x, period, 2, opt));
}

float gaborPeriodUnit(const NoiseOptions& opt) { return noise_kinds::gaborCellSize(opt); }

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
    return int(noise_hash::hashKeys(&k, 1));
}

}  // namespace zosl::stdlib
