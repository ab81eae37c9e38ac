#pragma once
// Generalised Trowbridge-Reitz (GTR) microfacet distribution with tail
// exponent gamma: gamma = 2 is GGX, gamma = 1 the Berry distribution.
// A is the squared alpha.

namespace ZephraUtils {

// Distribution D(c) of half vectors with normal component c.
float gtrDistribution(float c, float A, float gamma);

// cos^2 of the half-vector angle for the sample number u in [0, 1).
float gtrSampleCos2Theta(float u, float A, float gamma);

// Smith masking G1 for a direction with normal component c (0.001 < c < 1
// handled; below it is 0, above 0.999999 it is 1). Closed forms exist for
// gamma 0, 1, 2, 3 and 4; in between, a natural cubic spline over gamma
// through those five values is used; gamma beyond 4 takes the gamma-4 form.
float gtrG1(float c, float A, float gamma);

} // namespace ZephraUtils
