#pragma once
// Densities of the hair fibre lobes. A direction around the fibre tangent T is
// written as (u, phi): u = T . L, the sine of its angle to the normal plane,
// and phi its azimuth around T. Solid angle is du dphi, so a density g(u) on
// [-1, 1] times a density h(phi) on the circle is a density per steradian.

namespace ZephraUtils {

// Logistic distribution of mean mu and scale s, truncated to u in [-1, 1].
double truncatedLogisticPdf(double u, double mu, double s);
double truncatedLogisticSample(double xi, double mu, double s);

// Wrapped Cauchy distribution on the circle around mu with concentration rho
// in [0, 1): 0 is uniform, values near 1 are sharply peaked.
double wrappedCauchyPdf(double phi, double mu, double rho);
double wrappedCauchySample(double xi, double mu, double rho);

// Semicircle density (2/pi) sqrt(1 - u^2): the Kajiya-Kay diffuse term.
double semicirclePdf(double u);

// Logistic scale of a longitudinal lobe for a glossiness in [0, 1).
double hairLobeScale(double glossiness);

} // namespace ZephraUtils
