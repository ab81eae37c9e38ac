// Sparse Gabor convolution noise (Lagae et al.): random Gabor kernels scattered
// through space, summed. Each kernel is a Gaussian envelope times a cosine, so
// the noise is band-limited and can be filtered analytically: a cosine of
// frequency f seen through a Gaussian pixel footprint of deviation s keeps
// exp(-2 pi^2 s^2 f^2) of its amplitude.

#include "shadinglang/stdlib/noise_hash.h"
#include "shadinglang/stdlib/noise_kinds.h"

#include <algorithm>
#include <cmath>

namespace zosl::stdlib::noise_kinds {

namespace {

constexpr float kPi = 3.14159265358979f;
// Kernel frequency: about the feature size of gradient noise.
constexpr float kFrequency = 2.0f;
// The envelope is cut where it has fallen to this fraction, and lowered by
// it so that it reaches 0 there without a step.
constexpr float kTruncation = 0.02f;
// Output scale: brings the standard deviation near that of gradient noise.
constexpr float kTargetDeviation = 0.3f;

// Per-cell random numbers, seeded by the cell's hash.
struct CellRandom {
    uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return noise_hash::toUnit(state);
    }
};

template <int N>
struct Kernel {
    float a;          // envelope width: exp(-pi a^2 r^2)
    float radius;     // truncation radius of the envelope
    float cell[N];    // cell size per axis
    int wrap[N];      // cells per period (0: no wrapping)
    float norm;       // output scale
    int impulses;
    float filter[N][N];  // footprint covariance (zero when not filtering)
    bool filtering;
};

// Random draws each impulse uses for its direction, fixed per dimension so
// an impulse out of reach can be skipped without drawing them one by one.
template <int N>
constexpr int kDirectionDraws = N == 1 ? 1 : N == 2 ? 1 : N == 3 ? 2 : 4;

// A uniformly distributed unit vector from kDirectionDraws<N> draws (in 4D an
// approximately uniform one), then shaped by the anisotropy options.
template <int N>
void randomDirection(const float* r, const NoiseOptions& opt, float* w)
{
    if constexpr (N == 1) {
        w[0] = r[0] < 0.5f ? -1.0f : 1.0f;
    } else if constexpr (N == 2) {
        float a = 2.0f * kPi * r[0];
        w[0] = std::cos(a);
        w[1] = std::sin(a);
    } else if constexpr (N == 3) {
        float z = 2.0f * r[0] - 1.0f, a = 2.0f * kPi * r[1];
        float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
        w[0] = s * std::cos(a);
        w[1] = s * std::sin(a);
        w[2] = z;
    } else {
        float len = 0.0f;
        for (int k = 0; k < N; ++k) {
            w[k] = 2.0f * r[k] - 1.0f;
            len += w[k] * w[k];
        }
        len = len > 1e-12f ? 1.0f / std::sqrt(len) : 0.0f;
        for (int k = 0; k < N; ++k)
            w[k] = len > 0.0f ? w[k] * len : (k == 0 ? 1.0f : 0.0f);
    }
    const float d[4] = {opt.direction.x, opt.direction.y, opt.direction.z, 0.0f};
    if (opt.anisotropic == 1) {
        float len = 0.0f;
        for (int k = 0; k < N; ++k)
            len += d[k] * d[k];
        if (len > 0.0f) {
            len = 1.0f / std::sqrt(len);
            for (int k = 0; k < N; ++k)
                w[k] = d[k] * len;
        }
    } else if (opt.anisotropic == 2 && N > 1) {
        // Hybrid: random within the plane perpendicular to the direction, so
        // the stripes run along it.
        float dd = 0.0f, wd = 0.0f;
        for (int k = 0; k < N; ++k) {
            dd += d[k] * d[k];
            wd += w[k] * d[k];
        }
        if (dd > 0.0f) {
            float len = 0.0f;
            for (int k = 0; k < N; ++k) {
                w[k] -= d[k] * (wd / dd);
                len += w[k] * w[k];
            }
            len = std::sqrt(len);
            if (len > 1e-6f)
                for (int k = 0; k < N; ++k)
                    w[k] /= len;
        }
    }
}

template <int N>
Kernel<N> makeKernel(const float* dxdx, const float* dxdy, const float* period, const NoiseOptions& opt)
{
    Kernel<N> k{};
    float b = std::clamp(opt.bandwidth, 0.01f, 10.0f);
    float p2 = std::exp2(b);
    // Half-maximum bandwidth of b octaves around the kernel frequency.
    k.a = kFrequency * (p2 - 1.0f) / (p2 + 1.0f) * std::sqrt(kPi / std::log(2.0f));
    k.radius = std::sqrt(-std::log(kTruncation) / kPi) / k.a;
    k.impulses = std::clamp(int(std::lround(opt.impulses)), 1, 64);
    for (int i = 0; i < N; ++i) {
        k.cell[i] = k.radius;
        k.wrap[i] = 0;
        if (period && period[i] > 0.0f) {
            // Whole cells per period, so the pattern repeats exactly.
            int cells = std::max(1, int(period[i] / k.radius));
            k.cell[i] = period[i] / float(cells);
            k.wrap[i] = cells;
        }
    }
    float volume = 1.0f;
    for (int i = 0; i < N; ++i)
        volume *= k.cell[i];
    // Variance of the sum: impulse density times the energy of one kernel.
    float energy = 0.5f * std::pow(1.0f / (std::sqrt(2.0f) * k.a), float(N));
    float deviation = std::sqrt(float(k.impulses) / volume * energy);
    k.norm = deviation > 0.0f ? kTargetDeviation / deviation : 0.0f;
    k.filtering = false;
    if (opt.doFilter && dxdx && dxdy) {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                // Treat the footprint as a Gaussian of half the derivative's size.
                k.filter[i][j] = 0.25f * (dxdx[i] * dxdx[j] + dxdy[i] * dxdy[j]);
                k.filtering |= k.filter[i][j] != 0.0f;
            }
    }
    return k;
}

template <int N>
float gaborN(const float* x, const float* dxdx, const float* dxdy, const float* period, int channel,
             const NoiseOptions& opt, float* grad)
{
    Kernel<N> k = makeKernel<N>(dxdx, dxdy, period, opt);
    int base[N];
    for (int i = 0; i < N; ++i)
        base[i] = floorToInt(x[i] / k.cell[i]);
    float sum = 0.0f;
    float dsum[N] = {};
    int neighbours = 1;
    for (int i = 0; i < N; ++i)
        neighbours *= 3;
    const float r2max = k.radius * k.radius;
    for (int n = 0; n < neighbours; ++n) {
        int ijk[N];
        int hashed[N];
        int rest = n;
        for (int i = 0; i < N; ++i) {
            ijk[i] = base[i] + (rest % 3) - 1;
            rest /= 3;
            hashed[i] = k.wrap[i] ? ((ijk[i] % k.wrap[i]) + k.wrap[i]) % k.wrap[i] : ijk[i];
        }
        // Cells whose box lies beyond the kernel radius contribute nothing.
        float gap2 = 0.0f;
        for (int i = 0; i < N; ++i) {
            float lo = float(ijk[i]) * k.cell[i], hi = lo + k.cell[i];
            float g = x[i] < lo ? lo - x[i] : (x[i] > hi ? x[i] - hi : 0.0f);
            gap2 += g * g;
        }
        if (gap2 > r2max)
            continue;
        CellRandom rng{noise_hash::hashLattice(hashed, N, channel)};
        for (int m = 0; m < k.impulses; ++m) {
            float delta[N];
            float r2 = 0.0f;
            for (int i = 0; i < N; ++i) {
                float pos = (float(ijk[i]) + rng.next()) * k.cell[i];
                delta[i] = x[i] - pos;
                r2 += delta[i] * delta[i];
            }
            constexpr int kRest = 1 + kDirectionDraws<N> + 1;  // weight, direction, phase
            if (r2 > r2max) {
                for (int d = 0; d < kRest; ++d)
                    rng.next();
                continue;
            }
            float weight = rng.next() < 0.5f ? -1.0f : 1.0f;
            float draws[kDirectionDraws<N>];
            for (float& r : draws)
                r = rng.next();
            float w[N];
            randomDirection<N>(draws, opt, w);
            float phase = 2.0f * kPi * rng.next();
            float amp = weight;
            if (k.filtering) {
                float q = 0.0f;
                for (int i = 0; i < N; ++i)
                    for (int j = 0; j < N; ++j)
                        q += w[i] * k.filter[i][j] * w[j];
                amp *= std::exp(-2.0f * kPi * kPi * kFrequency * kFrequency * q);
            }
            float wd = 0.0f;
            for (int i = 0; i < N; ++i)
                wd += w[i] * delta[i];
            float gauss = std::exp(-kPi * k.a * k.a * r2);
            if (gauss <= kTruncation)
                continue;
            float env = (gauss - kTruncation) * (1.0f / (1.0f - kTruncation));
            float envSlope = gauss * (1.0f / (1.0f - kTruncation));  // d env / d(-pi a^2 r^2)
            float arg = 2.0f * kPi * kFrequency * wd + phase;
            float c = std::cos(arg);
            sum += amp * env * c;
            if (grad) {
                float s = std::sin(arg);
                for (int i = 0; i < N; ++i)
                    dsum[i] += amp * (-2.0f * kPi * k.a * k.a * delta[i] * envSlope * c -
                                      2.0f * kPi * kFrequency * w[i] * env * s);
            }
        }
    }
    if (grad)
        for (int i = 0; i < N; ++i)
            grad[i] = dsum[i] * k.norm;
    return sum * k.norm;
}

}  // namespace

float gabor(int dims, const float* x, const float* dxdx, const float* dxdy, const float* period, int channel,
            const NoiseOptions& opt, float* grad)
{
    switch (dims) {
    case 1: return gaborN<1>(x, dxdx, dxdy, period, channel, opt, grad);
    case 2: return gaborN<2>(x, dxdx, dxdy, period, channel, opt, grad);
    case 3: return gaborN<3>(x, dxdx, dxdy, period, channel, opt, grad);
    default: return gaborN<4>(x, dxdx, dxdy, period, channel, opt, grad);
    }
}

}  // namespace zosl::stdlib::noise_kinds
