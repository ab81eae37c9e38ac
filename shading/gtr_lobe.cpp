/*
 * Evaluates the GTR microfacet distribution, inverts it for sampling, and computes Smith masking
 * for any tail exponent gamma. The distribution and the sampling use special forms at gamma 1 and
 * 2 and a general power form otherwise. Masking turns the normal component c into t =
 * c/sqrt(1-c²). It then picks the closed form for the nearest whole gamma from 0 to 4 and
 * otherwise splines between all five.
 */
#include "shading/gtr_lobe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ZephraUtils {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Guarded division: a denominator tiny against its numerator yields 0.
float guardedRatio(float numerator, float denominator) {
    // Also catches a denominator of exactly 0, so A = 1 at gamma 1 (a 0/0 case) yields 0.
    if (std::fabs(denominator) < 1e-6f * std::fabs(numerator) || denominator == 0.0f) return 0.0f;
    return numerator / denominator;
}

// The gamma-0 form does not depend on A.
double g1Gamma0(double t) { return 2.0 / (1.0 + std::sqrt(1.0 + 1.0 / (t * t))); }

double g1Gamma1(double t, double A) {
    double rA = std::sqrt(t * t + A), r1 = std::sqrt(t * t + 1.0);
    return t * std::log(A) / (rA - r1 + t * std::log(A * (t + r1) / (t + rA)));
}

double g1Gamma2(double t, double A) { return 2.0 / (1.0 + std::sqrt(1.0 + A / (t * t))); }

double g1Gamma3(double t, double A) {
    double rA = std::sqrt(t * t + A);
    return 4.0 * t * (A + 1.0) * rA / (A * (3.0 * A + 1.0) + 2.0 * t * (A + 1.0) * (t + rA));
}

double g1Gamma4(double t, double A) {
    double s = 1.0 + A + A * A;
    double r = std::pow(A + t * t, 1.5);
    double den = 3.0 * A * (4.0 * t * t * (1.0 + A + 2.0 * A * A) + A * (1.0 + 2.0 * A + 5.0 * A * A)) +
                 8.0 * s * t * (t * t * t + r);
    return 16.0 * t * s * r / den;
}

// Natural cubic spline through (k, y[k]), k = 0..4, evaluated at x in [0, 4].
double naturalSpline5(const std::array<double, 5>& y, double x) {
    double r1 = 6.0 * (y[2] - 2.0 * y[1] + y[0]);
    double r2 = 6.0 * (y[3] - 2.0 * y[2] + y[1]);
    double r3 = 6.0 * (y[4] - 2.0 * y[3] + y[2]);
    // Tridiagonal system [4 1 0; 1 4 1; 0 1 4] m = r, solved directly.
    double m2 = (4.0 * r2 - r1 - r3) / 14.0;
    std::array<double, 5> m{0.0, (r1 - m2) / 4.0, m2, (r3 - m2) / 4.0, 0.0};
    // x = 4 stays in segment 3 with s = 1, e.g. gamma 1.5 uses segment 1 with s 0.5.
    int i = std::clamp(int(x), 0, 3);
    double s = x - i, q = 1.0 - s;
    return q * y[i] + s * y[i + 1] + ((q * q * q - q) * m[i] + (s * s * s - s) * m[i + 1]) / 6.0;
}

double g1ForGamma(double t, double A, double gamma) {
    if (gamma <= 0.01) return g1Gamma0(t);
    if (std::fabs(gamma - 1.0) <= 0.01) return g1Gamma1(t, A);
    if (std::fabs(gamma - 2.0) <= 0.01) return g1Gamma2(t, A);
    if (std::fabs(gamma - 3.0) <= 0.01) return g1Gamma3(t, A);
    if (gamma >= 3.99) return g1Gamma4(t, A);
    // All five closed forms are evaluated at this t for every call between the whole exponents.
    std::array<double, 5> knots{g1Gamma0(t), g1Gamma1(t, A), g1Gamma2(t, A), g1Gamma3(t, A), g1Gamma4(t, A)};
    return naturalSpline5(knots, gamma);
}

} // namespace

float gtrDistribution(float c, float A, float gamma) {
    if (c <= 0.001f) return 0.0f;
    float base = 1.0f + (A - 1.0f) * c * c;
    // At gamma 1 the normalisation uses log A.
    if (std::fabs(gamma - 1.0f) < 0.001f) return guardedRatio(A - 1.0f, kPi * std::log(A) * base);
    // E.g. A 0.25 at c 1 gives base 0.25 and D = 0.25/(pi 0.0625), about 1.27.
    if (std::fabs(gamma - 2.0f) < 0.001f) return guardedRatio(A, kPi * base * base);
    float numerator = (gamma - 1.0f) * (A - 1.0f);
    return guardedRatio(numerator, kPi * (1.0f - std::pow(A, 1.0f - gamma)) * std::pow(base, gamma));
}

float gtrSampleCos2Theta(float u, float A, float gamma) {
    if (std::fabs(gamma - 1.0f) < 0.001f) return (1.0f - std::pow(A, 1.0f - u)) / (1.0f - A);
    // u 0 gives cos² 1, and u near 1 gives cos² near 0.
    if (std::fabs(gamma - 2.0f) < 0.001f) return (1.0f - u) / ((A - 1.0f) * u + 1.0f);
    float inner = std::pow(A, 1.0f - gamma) * (1.0f - u) + u;
    return (1.0f - std::pow(inner, 1.0f / (1.0f - gamma))) / (1.0f - A);
}

float gtrG1(float c, float A, float gamma) {
    if (c <= 0.001f) return 0.0f;
    if (c >= 0.999999f) return 1.0f;
    // E.g. c 0.6 gives t 0.6/0.8 = 0.75.
    double t = c / std::sqrt(1.0 - double(c) * c);
    // The spline can step outside [0, 1], so the result is clamped.
    return float(std::clamp(g1ForGamma(t, A, gamma), 0.0, 1.0));
}

} // namespace ZephraUtils
