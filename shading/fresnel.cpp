/*
 * Computes unpolarised dielectric Fresnel reflectance in double precision, treating g² ≤ 0 as
 * total internal reflection.
 */
#include "shading/fresnel.h"

#include <cmath>

namespace ZephraUtils {

float fresnelDielectric(Vec3 direction, Vec3 normal, float eta) {
    double c = std::fabs(dotd(direction, normal));
    double g2 = double(eta) * eta - 1.0 + c * c;
    if (g2 <= 0.0) return 1.0f;
    double g = std::sqrt(g2);
    double a = (g - c) / (g + c);
    double b = ((g + c) * c - 1.0) / ((g - c) * c + 1.0);
    return float(0.5 * a * a * (1.0 + b * b));
}

} // namespace ZephraUtils
