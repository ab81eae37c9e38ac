#pragma once
#include "shading/vec3.h"

namespace ZephraUtils {

// A refracted (or, under total internal reflection, reflected) direction with
// its derivatives along screen x and y.
struct Refraction {
    Vec3 direction;
    Vec3 dDdx, dDdy;
    bool totalInternalReflection = false;
};

// Snell refraction of direction d (with derivatives dDdx, dDdy) at a boundary
// with unit normal n and relative index ior. The side is decided by d . n:
// against the normal the ray enters (eta = 1/ior), along it the ray leaves
// (eta = ior) and may be totally internally reflected.
Refraction refractWithDifferentials(Vec3 d, Vec3 dDdx, Vec3 dDdy, Vec3 n, float ior);

} // namespace ZephraUtils
