/*
 * Checks the noise kinds looked up by name: their value ranges and means over random coordinates,
 * zeros of gradient noise on the lattice, and that cell noise is constant within each cell. It
 * also covers fixed integer hashes, continuity across cell borders, periodic repetition, analytic
 * derivatives against finite differences, robustness to non-finite and huge input, and the Gabor
 * kind's filtering and options. Most tests loop over several kinds and over 1 to 4 dimensions. The
 * kKinds table supplies the expected range for the range and non-finite tests.
 */
#include "shadinglang/stdlib/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zosl::stdlib {
namespace {

// lo and hi bound a kind's values inclusively, both for float results and for every channel of
// triple results.
struct KindInfo {
    const char* name;
    float lo, hi;
    bool continuous;
};

// The signed kinds span [-1, 1], while their u-prefixed variants and cell and hash span [0, 1].
const KindInfo kKinds[] = {
    {"perlin", -1.0f, 1.0f, true},  {"uperlin", 0.0f, 1.0f, true}, {"simplex", -1.0f, 1.0f, true},
    {"usimplex", 0.0f, 1.0f, true}, {"cell", 0.0f, 1.0f, false},   {"hash", 0.0f, 1.0f, false},
};

// A failed lookup is recorded as a non-fatal failure, and the value-initialised kind is returned.
NoiseKind kindOf(const char* name)
{
    NoiseKind k{};
    EXPECT_TRUE(noiseKindFromName(name, k)) << name;
    return k;
}

TEST(StdlibNoise, NamesIncludingAliases)
{
    NoiseKind k{};
    // The aliases map as follows: snoise is signed Perlin, noise is unsigned Perlin and cellnoise
    // is Cell; an unknown name returns false.
    EXPECT_TRUE(noiseKindFromName("snoise", k));
    EXPECT_EQ(k, NoiseKind::Perlin);
    EXPECT_TRUE(noiseKindFromName("noise", k));
    EXPECT_EQ(k, NoiseKind::UPerlin);
    EXPECT_TRUE(noiseKindFromName("cellnoise", k));
    EXPECT_EQ(k, NoiseKind::Cell);
    EXPECT_FALSE(noiseKindFromName("spam", k));
}

// Values stay in each kind's range, spread over it, in every dimension and
// for every channel of triple results.
TEST(StdlibNoise, RangesAndSpread)
{
    // The fixed seed keeps the 4000 samples per case the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-40.0f, 40.0f);
    for (const KindInfo& info : kKinds) {
        NoiseKind kind = kindOf(info.name);
        for (int dims = 1; dims <= 4; ++dims) {
            // lo and hi start inverted, so the first sample sets both.
            float lo = 1e9f, hi = -1e9f;
            double sum = 0.0;
            const int n = 4000;
            for (int i = 0; i < n; ++i) {
                float x[4] = {coord(rng), coord(rng), coord(rng), coord(rng)};
                float f = noiseFloat(kind, dims, x);
                Vec3 t = noiseTriple(kind, dims, x);
                for (float v : {f, t.x, t.y, t.z}) {
                    ASSERT_GE(v, info.lo) << info.name << " dims " << dims;
                    ASSERT_LE(v, info.hi) << info.name << " dims " << dims;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                sum += f;
            }
            float mid = 0.5f * (info.lo + info.hi);
            // The mean of float results must lie within 5% of the range of the midpoint. For
            // perlin that means |mean| < 0.1; for uperlin it means within 0.05 of 0.5.
            EXPECT_NEAR(sum / n, mid, 0.05 * (info.hi - info.lo)) << info.name << " dims " << dims;
            // The observed values must cover more than half the range, e.g. a spread above 1.0 for
            // perlin.
            EXPECT_GT(hi - lo, 0.5f * (info.hi - info.lo)) << info.name << " dims " << dims;
        }
    }
}

TEST(StdlibNoise, GradientNoiseIsZeroOnTheLatticeAndChannelsDiffer)
{
    for (int dims = 1; dims <= 4; ++dims) {
        float x[4] = {3.0f, -2.0f, 7.0f, 1.0f};
        // At integer coordinates signed gradient noise is exactly 0, and the unsigned variant
        // gives the midpoint 0.5.
        EXPECT_EQ(noiseFloat(NoiseKind::Perlin, dims, x), 0.0f);
        EXPECT_EQ(noiseFloat(NoiseKind::UPerlin, dims, x), 0.5f);
        // An off-lattice point is used, so the three channels can differ.
        float y[4] = {3.3f, -2.6f, 7.1f, 1.45f};
        Vec3 t = noiseTriple(NoiseKind::Perlin, dims, y);
        EXPECT_NE(t.x, t.y);
        EXPECT_NE(t.y, t.z);
    }
}

TEST(StdlibNoise, CellIsConstantPerCellAndHashIsNot)
{
    // a and b share the cell floor (2, 5, -1), while c's x of 3.1 moves it into the next cell.
    float a[3] = {2.1f, 5.5f, -0.9f}, b[3] = {2.9f, 5.01f, -0.01f}, c[3] = {3.1f, 5.5f, -0.9f};
    EXPECT_EQ(noiseFloat(NoiseKind::Cell, 3, a), noiseFloat(NoiseKind::Cell, 3, b));
    EXPECT_NE(noiseFloat(NoiseKind::Cell, 3, a), noiseFloat(NoiseKind::Cell, 3, c));
    // Hash noise depends on the exact coordinates, not only the cell. Two points in one cell
    // differ, and repeating the same input repeats the value.
    EXPECT_NE(noiseFloat(NoiseKind::Hash, 3, a), noiseFloat(NoiseKind::Hash, 3, b));
    EXPECT_EQ(noiseFloat(NoiseKind::Hash, 3, a), noiseFloat(NoiseKind::Hash, 3, a));
}

// Integer hashes of float coordinates as shaders print them.
TEST(StdlibNoise, HashOfCoordinates)
{
    struct Case {
        int dims;
        float x[4];
        int expected;
    };
    const Case cases[] = {
        {1, {0.25f}, -1518044388},
        {2, {0.25f, 0.25f}, -1622002383},
        {3, {0.25f, 0.25f, 1.0f}, -11273046},
        {4, {0.25f, 0.25f, 1.0f, 0.25f}, -2129896790},
        {1, {0.75f}, -1375811879},
        {2, {0.75f, 0.75f}, 2050085294},
        {3, {0.75f, 0.75f, 1.0f}, 1398623619},
        {4, {0.75f, 0.75f, 1.0f, 0.75f}, -626565092},
    };
    // The expected values are signed 32-bit hashes. Each dimension's case extends the previous one
    // by one coordinate.
    for (const Case& c : cases)
        EXPECT_EQ(hashCoords(c.dims, c.x), c.expected) << c.dims << "D " << c.x[0];
}

// Smooth kinds change little over a small step (no seams at cell borders).
TEST(StdlibNoise, SmoothKindsAreContinuousAcrossCells)
{
    for (const char* name : {"perlin", "simplex", "gabor"}) {
        NoiseKind kind = kindOf(name);
        for (int dims = 1; dims <= 3; ++dims) {
            float worst = 0.0f;
            for (int i = 0; i < 200; ++i) {
                // Straddle the integer lattice, where seams would show.
                float x0[4] = {float(i % 7) - 1e-4f, 0.37f * float(i), 1.0f - 1e-4f, 0.5f};
                float x1[4] = {x0[0] + 2e-4f, x0[1] + 2e-4f, x0[2] + 2e-4f, x0[3]};
                worst = std::max(worst, std::fabs(noiseFloat(kind, dims, x1) - noiseFloat(kind, dims, x0)));
            }
            // A jump of 0.02 or more across a 2e-4 step would indicate a seam.
            EXPECT_LT(worst, 0.02f) << name << " dims " << dims;
        }
    }
}

TEST(StdlibNoise, PeriodicVariantsRepeat)
{
    const float period[4] = {3.0f, 5.0f, 2.0f, 4.0f};
    for (const char* name : {"perlin", "uperlin", "cell", "hash", "gabor", "simplex"}) {
        NoiseKind kind = kindOf(name);
        for (int dims = 1; dims <= 4; ++dims) {
            for (int i = 0; i < 20; ++i) {
                float x[4] = {0.31f * float(i) - 2.0f, 0.17f * float(i), -0.23f * float(i), 0.5f};
                float y[4];
                // Gabor noise counts its periods in cells of its kernel radius.
                float unit = kind == NoiseKind::Gabor ? gaborPeriodUnit(NoiseOptions{}) : 1.0f;
                for (int k = 0; k < 4; ++k)
                    y[k] = x[k] + period[k] * unit * float(1 + i % 3);
                float a = pnoiseFloat(kind, dims, x, period), b = pnoiseFloat(kind, dims, y, period);
                // Hash noise keys on exact bits: shifting by a period rounds.
                float tol = kind == NoiseKind::Hash ? 1.0f : 2e-3f;
                EXPECT_NEAR(a, b, tol) << name << " dims " << dims << " i " << i;
                Vec3 ta = pnoiseTriple(kind, dims, x, period), tb = pnoiseTriple(kind, dims, y, period);
                // Only the z channel of triple results is compared.
                EXPECT_NEAR(ta.z, tb.z, tol) << name << " dims " << dims;
            }
        }
    }
}

// Analytic derivatives agree with finite differences along the screen
// directions the coordinates carry.
TEST(StdlibNoise, DerivativesMatchFiniteDifferences)
{
    for (const char* name : {"perlin", "uperlin", "simplex", "gabor"}) {
        NoiseKind kind = kindOf(name);
        NoiseOptions opt;
        opt.doFilter = 0;  // filtering depends on the derivatives themselves
        for (int dims = 1; dims <= 4; ++dims) {
            for (int i = 0; i < 25; ++i) {
                Dualf x[4];
                for (int k = 0; k < dims; ++k)
                    x[k] = Dualf(0.613f * float(i) + 0.29f * float(k), 0.3f + 0.1f * float(k), -0.2f * float(k));
                Dual3 r = noiseTriple(kind, dims, x, opt);
                const float h = 1e-3f;
                float xp[4], xm[4];
                for (int k = 0; k < dims; ++k) {
                    // The steps go only along dx, so the differences estimate r.dx.
                    xp[k] = x[k].val + h * x[k].dx;
                    xm[k] = x[k].val - h * x[k].dx;
                }
                Vec3 vp = noiseTriple(kind, dims, xp, opt), vm = noiseTriple(kind, dims, xm, opt);
                Vec3 fd = (vp - vm) / (2.0f * h);
                // Only the y channel is compared.
                float error = std::fabs(r.dx.y - fd.y);
                float scale = 0.02f;
                if (kind == NoiseKind::Gabor) {
                    // Kernels are cut off at 2% of their peak, so the value
                    // steps where an impulse leaves its radius; a difference
                    // across such a step says nothing, the other side must agree.
                    scale = 0.05f;
                    // One-sided differences are used instead; at least one of them does not cross
                    // the step.
                    error = std::min({error, std::fabs(r.dx.y - (vp.y - r.val.y) / h),
                                      std::fabs(r.dx.y - (r.val.y - vm.y) / h)});
                }
                // The tolerance grows with the slope: for fd.y = 2 and scale 0.02, the error must
                // stay below 0.06.
                EXPECT_LT(error, scale * (1.0f + std::fabs(fd.y))) << name << " dims " << dims << " i " << i;
                // The value must agree with the forward sample extrapolated back by one step of
                // the central slope.
                EXPECT_NEAR(r.val.y, vp.y - h * fd.y, 0.01f);
            }
        }
    }
}

// Coordinates from broken upstream maths must not crash or overflow.
TEST(StdlibNoise, NonFiniteAndHugeCoordinates)
{
    // 2147483647 rounds to 2^31 as a float, one past the largest int.
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY, 3e38f, -3e38f, 2147483647.0f};
    // Even a negative or NaN period must not fault.
    const float period[4] = {3e38f, 1e10f, -5.0f, std::nanf("")};
    for (const KindInfo& info : kKinds) {
        NoiseKind kind = kindOf(info.name);
        for (int dims = 1; dims <= 4; ++dims)
            for (float b : bad) {
                float x[4] = {b, 0.5f, b, 1.5f};
                for (float v : {noiseFloat(kind, dims, x), pnoiseFloat(kind, dims, x, period)})
                    EXPECT_TRUE(std::isnan(v) || (v >= info.lo && v <= info.hi)) << info.name << " " << b;
            }
    }
    float x[3] = {std::nanf(""), 1e30f, 0.0f};
    NoiseOptions opt;
    float g = noiseFloat(NoiseKind::Gabor, 3, x, opt);
    (void)g;  // any value: reaching here without a fault is the point
}

TEST(StdlibNoise, GaborFiltersFrequenciesTheFootprintCannotShow)
{
    // With a footprint much wider than the noise's features the filtered
    // result flattens towards 0; without filtering it does not.
    NoiseOptions filtered, unfiltered;
    // The default options filter; doFilter = 0 turns filtering off.
    unfiltered.doFilter = 0;
    double e0 = 0.0, e1 = 0.0;
    for (int i = 0; i < 200; ++i) {
        // Derivatives of 2 per step on each axis give a footprint of about two noise units.
        Dualf x[2] = {Dualf(0.37f * float(i), 2.0f, 0.0f), Dualf(0.11f * float(i), 0.0f, 2.0f)};
        e0 += std::pow(noiseFloat(NoiseKind::Gabor, 2, x, unfiltered).val, 2.0f);
        e1 += std::pow(noiseFloat(NoiseKind::Gabor, 2, x, filtered).val, 2.0f);
    }
    // Unfiltered, the 200 squared values sum to more than 5; filtered, they must fall below 1% of
    // that.
    EXPECT_GT(e0, 5.0);
    EXPECT_LT(e1, 0.01 * e0);
}

TEST(StdlibNoise, GaborOptionsShapeThePattern)
{
    NoiseOptions opt;
    float v = 0.0f;
    // Accepted settings are bandwidth and anisotropic with one value each and direction with
    // three. Rejected are anisotropic given three values and an unknown name.
    EXPECT_TRUE(setNoiseOption(opt, "bandwidth", &v, 1, false));
    float dir[3] = {0.0f, 1.0f, 0.0f};
    EXPECT_TRUE(setNoiseOption(opt, "direction", dir, 3, false));
    float one = 1.0f;
    EXPECT_TRUE(setNoiseOption(opt, "anisotropic", &one, 1, true));
    EXPECT_FALSE(setNoiseOption(opt, "anisotropic", dir, 3, true));
    EXPECT_FALSE(setNoiseOption(opt, "colour", &one, 1, false));
    // bandwidth is then set directly, while direction (0,1,0) and anisotropic keep the values set
    // above.
    opt.bandwidth = 1.0f;
    opt.doFilter = 0;
    // Anisotropic along y: the stripes vary along y far more than along x.
    double alongX = 0.0, alongY = 0.0;
    for (int i = 0; i < 100; ++i) {
        // x[0] carries dx = 1 and x[1] carries dy = 1, so n.dx is the slope along x and n.dy the
        // slope along y.
        Dualf x[2] = {Dualf(0.31f * float(i), 1.0f, 0.0f), Dualf(0.17f * float(i), 0.0f, 1.0f)};
        Dualf n = noiseFloat(NoiseKind::Gabor, 2, x, opt);
        alongX += std::fabs(n.dx);
        alongY += std::fabs(n.dy);
    }
    // The summed slope along x must be under half the summed slope along y.
    EXPECT_LT(alongX, 0.5 * alongY);
}

}  // namespace
}  // namespace zosl::stdlib
