#pragma once
#include "shading/vec3.h"

namespace ZephraUtils {

// Unpolarised Fresnel reflectance of a dielectric boundary with relative index
// eta, seen along `direction` against `normal` (either side: the cosine is
// taken as an absolute value). Returns 1 under total internal reflection.
float fresnelDielectric(Vec3 direction, Vec3 normal, float eta);

} // namespace ZephraUtils
