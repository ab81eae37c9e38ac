#pragma once
// Single scattering below a flat surface of a semi-infinite medium, with the
// Henyey-Greenstein phase function.
#include "shading/vec3.h"

namespace ZephraUtils {

// Henyey-Greenstein phase function per steradian for the cosine between the
// propagation directions before and after scattering.
float henyeyGreenstein(float cosTheta, float g);

// A direction around `axis` drawn from the phase function; its cosine to
// the axis follows henyeyGreenstein.
Vec3 sampleHenyeyGreenstein(float u1, float u2, Vec3 axis, float g);

// Reflectance factor (per steradian, times cos(thetaL)) of light scattered
// once: p cosL / (cosL + cosV), where light enters along -toLight and leaves
// toward the viewer against rayDir. Zero below the surface.
float singleScatterFactor(Vec3 n, Vec3 toLight, Vec3 rayDir, float g);

} // namespace ZephraUtils
