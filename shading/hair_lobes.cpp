/*
 * Densities and inverse-CDF samplers for the hair lobes; each sampler draws exactly from its
 * matching density.
 */
#include "shading/hair_lobes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ZephraUtils {

namespace {
constexpr double kPi = std::numbers::pi;

double logisticCdf(double x, double mu, double s) { return 1.0 / (1.0 + std::exp(-(x - mu) / s)); }
} // namespace

double truncatedLogisticPdf(double u, double mu, double s) {
    if (u < -1.0 || u > 1.0) return 0.0;
    double mass = logisticCdf(1.0, mu, s) - logisticCdf(-1.0, mu, s);
    double c = std::cosh(0.5 * (u - mu) / s);
    // The logistic density 1/(4s cosh^2((u-mu)/2s)) is divided by its mass inside [-1, 1], so it
    // integrates to 1 there.
    return 1.0 / (4.0 * s * c * c * mass);
}

double truncatedLogisticSample(double xi, double mu, double s) {
    double lo = logisticCdf(-1.0, mu, s), hi = logisticCdf(1.0, mu, s);
    // p is held off 0 and 1 so the logit stays finite.
    double p = std::clamp(lo + xi * (hi - lo), 1e-300, 1.0 - 1e-16);
    return std::clamp(mu + s * std::log(p / (1.0 - p)), -1.0, 1.0);
}

double wrappedCauchyPdf(double phi, double mu, double rho) {
    return (1.0 - rho * rho) / (2.0 * kPi * (1.0 + rho * rho - 2.0 * rho * std::cos(phi - mu)));
}

double wrappedCauchySample(double xi, double mu, double rho) {
    // xi = 0.5 returns mu; results span mu ± pi and are not wrapped.
    return mu + 2.0 * std::atan((1.0 - rho) / (1.0 + rho) * std::tan(kPi * (xi - 0.5)));
}

double semicirclePdf(double u) {
    return std::fabs(u) >= 1.0 ? 0.0 : 2.0 / kPi * std::sqrt(1.0 - u * u);
}

double hairLobeScale(double glossiness) {
    // Glossiness 0 gives 0.305 and 1 gives 0.005; the floor keeps the scale positive.
    return 0.005 + 0.3 * (1.0 - std::clamp(glossiness, 0.0, 1.0));
}

} // namespace ZephraUtils
