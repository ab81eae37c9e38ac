// Sparse Gabor convolution noise (Lagae, Lefebvre, Drettakis and Dutré 2009):
// random Gabor kernels w exp(-pi a^2 |x|^2) cos(2 pi omega.x + phi) scattered
// through a grid of cells one kernel radius wide, a Poisson number per cell,
// summed. Every dimension is evaluated as a 3D noise (missing coordinates are
// 0; a 4th coordinate does not take part).
//
// Filtering: the kernel is sliced by the plane the two screen derivatives
// span, and the 2D slice is convolved with a Gaussian pixel footprint. In the
// frequency domain both are Gaussians, so the result is again a Gabor kernel
// with a new weight, width and frequency (the product of two Gaussians).

#include "shadinglang/stdlib/noise_hash.h"
#include "shadinglang/stdlib/noise_kinds.h"

#include <algorithm>
#include <cmath>

namespace zosl::stdlib::noise_kinds {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
// Peak frequency of the kernels, in cycles per unit.
constexpr float kFrequency = 2.0f;
// The envelope is cut where it has fallen to this fraction; the cut decides
// the kernel radius and so the cell size.
constexpr float kTruncation = 0.02f;
// Valid ranges of the "bandwidth" (octaves) and "impulses" (per cell) options.
constexpr float kMinBandwidth = 0.01f, kMaxBandwidth = 100.0f;
constexpr float kMinImpulses = 1.0f, kMaxImpulses = 32.0f;
// Volume factor of the impulse density: impulses per 4/3 pi r^3.
constexpr float kSphereVolumeFactor = float(1.33333 * 3.14159265358979);
// The pixel footprint is a Gaussian half a pixel wide: its covariance is
// this times the squared screen-to-surface Jacobian.
constexpr float kFootprintVariance = 0.25f;
// Footprints smaller than these (squared normal length, covariance
// determinant) are not filtered: nothing the pixel cannot show survives.
constexpr float kMinFootprintNormal2 = 1.0e-6f;
constexpr float kMinFootprintDeterminant = 1.0e-18f;
// Multiplier of the per-cell linear congruential generator.
constexpr uint32_t kRandomMultiplier = 3039177861u;

using Vec2 = Imath::V2f;

// Symmetric 2x2 matrix [[xx, xy], [xy, yy]].
struct Sym2 {
    float xx, xy, yy;
    float det() const { return xx * yy - xy * xy; }
    Sym2 inverse() const
    {
        float d = det();
        return {yy / d, -xy / d, xx / d};
    }
    Sym2 operator+(const Sym2& o) const { return {xx + o.xx, xy + o.xy, yy + o.yy}; }
    Sym2 operator*(float s) const { return {xx * s, xy * s, yy * s}; }
    Vec2 operator*(const Vec2& v) const { return {xx * v.x + xy * v.y, xy * v.x + yy * v.y}; }
};

// The kernel shape every impulse shares, from the options.
struct GaborShape {
    float a;           // envelope width
    float radius;      // kernel radius = cell size
    float radius2;
    float radiusInv;
    float impulseMean;  // Poisson mean of impulses per cell
    float amplitude;    // output scale
    int anisotropic;
    Vec3 direction;
};

GaborShape makeShape(const NoiseOptions& opt)
{
    GaborShape s{};
    float bandwidth = std::clamp(opt.bandwidth, kMinBandwidth, kMaxBandwidth);
    float twoToBandwidth = std::exp2(bandwidth);
    // Half-maximum bandwidth of `bandwidth` octaves around the frequency;
    // sqrt(pi / ln 2) is rounded from the single-precision quotient, as the
    // kernel radius (and so every cell boundary) depends on its last bit.
    const float sqrtPiOverLn2 = std::sqrt(float(3.14159265358979323846 / 0.69314718055994530942));
    s.a = kFrequency * ((twoToBandwidth - 1.0f) / (twoToBandwidth + 1.0f)) * sqrtPiOverLn2;
    s.radius = std::sqrt(-std::log(kTruncation) / kPi) / s.a;
    s.radius2 = s.radius * s.radius;
    s.radiusInv = 1.0f / s.radius;
    float radius3 = s.radius2 * s.radius;
    float impulses = std::clamp(opt.impulses, kMinImpulses, kMaxImpulses);
    float lambda = impulses / (kSphereVolumeFactor * radius3);
    s.impulseMean = lambda * radius3;
    // Bring the sum to about [-1, 1]: a third of the reciprocal standard
    // deviation of one unit-density kernel field, halved.
    float kernelVariance = 1.0f / (4.0f * std::sqrt(2.0f) * (s.a * s.a * s.a));
    float scale = 0.5f * (1.0f / (3.0f * std::sqrt(kernelVariance)));
    s.amplitude = (1.0f / std::sqrt(lambda)) * scale;
    s.anisotropic = opt.anisotropic;
    s.direction = opt.direction;
    return s;
}

// An orthonormal frame (t, b) around the unit vector n.
void frameAround(const Vec3& n, Vec3& t, Vec3& b)
{
    if (std::fabs(n.x) > std::fabs(n.y)) {
        float inv = 1.0f / std::sqrt(n.x * n.x + n.z * n.z);
        t = Vec3(-n.z * inv, 0.0f, n.x * inv);
    } else {
        float inv = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        t = Vec3(0.0f, n.z * inv, -n.y * inv);
    }
    b = n.cross(t);
}

// The footprint filter in the tangent frame (t, b, n) of the surface the
// screen derivatives span, with the Gaussian products that do not depend on
// the impulse worked out once.
struct Footprint {
    bool on = false;
    Vec3 t, b, n;
    Sym2 spectralSum;       // kernel + filter covariances in frequency
    Sym2 spectralSumInv;
    float weight;           // c_F / (2 pi sqrt(det(spectralSum)))
    Sym2 frequencyMap;      // maps the kernel frequency to the filtered one
    float filteredA;        // envelope width of the filtered kernel
};

Footprint makeFootprint(const Vec3& dx, const Vec3& dy, const GaborShape& shape)
{
    Footprint f;
    Vec3 n = dx.cross(dy);
    if (n.dot(n) < kMinFootprintNormal2)
        return f;
    f.n = n / std::sqrt(n.dot(n));
    frameAround(f.n, f.t, f.b);
    // The footprint's shape: J^T J, where J pairs the derivatives' first two
    // components with the frame's first two components. For a surface in
    // the xy plane that is the footprint's covariance with the derivative
    // matrix transposed; it is the convention the filtered patterns follow.
    float j00 = dx.x * f.t.x + dy.x * f.t.y, j01 = dx.x * f.b.x + dy.x * f.b.y;
    float j10 = dx.y * f.t.x + dy.y * f.t.y, j11 = dx.y * f.b.x + dy.y * f.b.y;
    Sym2 filter = Sym2{j00 * j00 + j10 * j10, j00 * j01 + j10 * j11, j01 * j01 + j11 * j11} * kFootprintVariance;
    if (std::fabs(filter.det()) < kMinFootprintDeterminant)
        return f;
    f.on = true;
    // Kernel spectrum: covariance a^2 / 2 pi. Filter spectrum: the inverse
    // covariance over 4 pi^2, scaled by c_F = 1 / (2 pi sqrt(det filter)).
    Sym2 kernel{shape.a * shape.a / kTwoPi, 0.0f, shape.a * shape.a / kTwoPi};
    Sym2 spectral = filter.inverse() * (1.0f / (4.0f * kPi * kPi));
    float cF = 1.0f / (kTwoPi * std::sqrt(filter.det()));
    f.spectralSum = kernel + spectral;
    f.spectralSumInv = f.spectralSum.inverse();
    f.weight = cF * (1.0f / (kTwoPi * std::sqrt(f.spectralSum.det())));
    Sym2 kernelInv = kernel.inverse();
    Sym2 product = (spectral.inverse() + kernelInv).inverse();
    // product * kernelInv: kernelInv is a multiple of the identity.
    f.frequencyMap = product * kernelInv.xx;
    f.filteredA = std::sqrt(kTwoPi * std::sqrt(product.det()));
    return f;
}

// The generator of one cell's impulses, seeded by the cell and the channel.
class CellRandom {
public:
    CellRandom(const int* cell, uint32_t seed)
    {
        const uint32_t keys[4] = {uint32_t(cell[0]), uint32_t(cell[1]), uint32_t(cell[2]), seed};
        m_state = noise_hash::hashKeys(keys, 4);
        if (m_state == 0)
            m_state = 1;
    }
    float next()
    {
        m_state *= kRandomMultiplier;
        return float(m_state) / float(UINT32_MAX);
    }
    // Knuth's multiplication method.
    int poisson(float mean)
    {
        float limit = std::exp(-mean);
        int count = 0;
        float product = next();
        while (product > limit) {
            ++count;
            product *= next();
        }
        return count;
    }

private:
    uint32_t m_state;
};

// Frequency of one impulse: random on the sphere, fixed, or random around
// the direction, with the draws each mode takes.
Vec3 impulseFrequency(const GaborShape& shape, CellRandom& rng)
{
    if (shape.anisotropic == 1)
        return shape.direction;
    if (shape.anisotropic == 0) {
        float azimuth = kTwoPi * rng.next();
        float r = rng.next();
        float cosPolar = -1.0f * (1.0f - r) + 1.0f * r;
        float sinPolar = std::sqrt(std::max(0.0f, 1.0f - cosPolar * cosPolar));
        return Vec3(std::cos(azimuth) * sinPolar, std::sin(azimuth) * sinPolar, cosPolar).normalized();
    }
    // Hybrid: the direction's length, at a random angle in the plane
    // perpendicular to it.
    float angle = kTwoPi * rng.next();
    float len = shape.direction.length();
    if (len <= 0.0f)
        return Vec3(0.0f);
    Vec3 t, b;
    frameAround(shape.direction / len, t, b);
    return (t * std::cos(angle) + b * std::sin(angle)) * len;
}

// One kernel at offset x from its centre; grad (when not null) gains its
// gradient with respect to x.
float kernelAt(const GaborShape& shape, const Footprint& fp, const Vec3& omega, float phi, const Vec3& x,
               Vec3* grad)
{
    if (!fp.on) {
        float envelope = std::exp(-kPi * (shape.a * shape.a) * x.dot(x));
        float arg = kTwoPi * omega.dot(x) + phi;
        float value = envelope * std::cos(arg);
        if (grad)
            *grad += x * (-kTwoPi * shape.a * shape.a * value) - omega * (kTwoPi * envelope * std::sin(arg));
        return value;
    }
    // Slice by the tangent plane: the normal offset d scales the weight and
    // shifts the phase.
    Vec2 xt(x.dot(fp.t), x.dot(fp.b));
    float d = x.dot(fp.n);
    Vec2 mu(omega.dot(fp.t), omega.dot(fp.b));
    float omegaN = omega.dot(fp.n);
    float sliceWeight = std::exp(-kPi * shape.a * shape.a * (d * d));
    float phase = phi + kTwoPi * omegaN * d;
    // Filter the slice.
    float q = mu.dot(fp.spectralSumInv * mu);
    float weight = fp.weight * sliceWeight * std::exp(-0.5f * q);
    Vec2 muF = fp.frequencyMap * mu;
    float envelope = std::exp(-kPi * fp.filteredA * fp.filteredA * xt.dot(xt));
    float arg = kTwoPi * muF.dot(xt) + phase;
    float value = weight * envelope * std::cos(arg);
    if (grad) {
        float s = weight * envelope * std::sin(arg);
        Vec3 dEnvelope = (fp.t * xt.x + fp.b * xt.y) * (-kTwoPi * fp.filteredA * fp.filteredA * value);
        Vec3 dSlice = fp.n * (-kTwoPi * shape.a * shape.a * d * value);
        Vec3 dArg = (fp.t * muF.x + fp.b * muF.y + fp.n * omegaN) * kTwoPi;
        *grad += dEnvelope + dSlice - dArg * s;
    }
    return value;
}

// The impulses of one cell; xc is the point relative to the cell's corner,
// in cell units.
float cellSum(const GaborShape& shape, const Footprint& fp, const int* cell, const Vec3& xc, uint32_t seed,
              Vec3* grad)
{
    CellRandom rng(cell, seed);
    int impulses = rng.poisson(shape.impulseMean);
    float sum = 0.0f;
    for (int i = 0; i < impulses; ++i) {
        float z = rng.next(), y = rng.next(), x = rng.next();
        Vec3 offset = (xc - Vec3(x, y, z)) * shape.radius;
        Vec3 omega = impulseFrequency(shape, rng);
        float phi = kTwoPi * rng.next();
        if (offset.dot(offset) < shape.radius2)
            sum += kernelAt(shape, fp, omega, phi, offset, grad);
    }
    return sum;
}

// Lattice index of a cell wrapped into [0, period). Periods count cells, not
// units.
int wrapCell(int i, int period) { return ((i % period) + period) % period; }

}  // namespace

float gaborCellSize(const NoiseOptions& opt) { return makeShape(opt).radius; }

float gabor(int dims, const float* x, const float* dxdx, const float* dxdy, const int* period, int channel,
            const NoiseOptions& opt, float* grad)
{
    const int used = std::min(dims, 3);
    Vec3 p(0.0f), dx(0.0f), dy(0.0f);
    int periods[3] = {1, 1, 1};  // a missing coordinate's cells all wrap to 0
    for (int k = 0; k < used; ++k) {
        p[k] = x[k];
        if (dxdx)
            dx[k] = dxdx[k];
        if (dxdy)
            dy[k] = dxdy[k];
        if (period)
            periods[k] = period[k];
    }
    GaborShape shape = makeShape(opt);
    Footprint fp = opt.doFilter && dxdx && dxdy ? makeFootprint(dx, dy, shape) : Footprint{};

    Vec3 g = p * shape.radiusInv;
    int base[3];
    Vec3 corner;
    for (int k = 0; k < 3; ++k) {
        base[k] = floorToInt(g[k]);
        corner[k] = std::floor(g[k]);
    }
    Vec3 local = g - corner;
    uint32_t seed = uint32_t(channel > 0 ? channel : 0);
    float sum = 0.0f;
    Vec3 gradSum(0.0f);
    for (int dk = -1; dk <= 1; ++dk)
        for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di) {
                int cell[3] = {base[0] + di, base[1] + dj, base[2] + dk};
                if (period)
                    for (int k = 0; k < 3; ++k)
                        cell[k] = wrapCell(cell[k], periods[k]);
                Vec3 xc = local - Vec3(float(di), float(dj), float(dk));
                sum += cellSum(shape, fp, cell, xc, seed, grad ? &gradSum : nullptr);
            }
    if (grad)
        for (int k = 0; k < dims; ++k)
            grad[k] = k < 3 ? gradSum[k] * shape.amplitude : 0.0f;
    return sum * shape.amplitude;
}

}  // namespace zosl::stdlib::noise_kinds
