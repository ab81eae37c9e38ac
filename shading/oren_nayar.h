#pragma once
#include "shading/vec3.h"

namespace ZephraUtils {

// Coefficients of the qualitative Oren-Nayar model for roughness sigma
// (the standard deviation of facet slopes, in radians).
float orenNayarA(float sigma);
float orenNayarB(float sigma);

// Reflectance factor f / (2 cos thetaL) of the Oren-Nayar model, i.e. the
// bracket A + B sin(alpha) tan(beta) max(0, cos(phiL - phiV)). `n` is the
// unit normal, `toLight` the unit light direction, `rayDir` the incoming ray
// direction (pointing into the surface).
float orenNayarFactor(Vec3 n, Vec3 toLight, Vec3 rayDir, float a, float b);

} // namespace ZephraUtils
