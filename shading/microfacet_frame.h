#pragma once
// The (possibly stretched) tangent frame of an anisotropic microfacet lobe and
// its inverse. Stretching u by s and v by 1/s keeps the determinant at 1 for
// an orthonormal start, but the determinant is kept for frames that are not.
#include "shading/vec3.h"

#include <cmath>

namespace ZephraUtils {

struct MicrofacetFrame {
    Vec3 u{1, 0, 0}, v{0, 1, 0}, n{0, 0, 1};
    Vec3 inverseRow0{1, 0, 0}, inverseRow1{0, 1, 0}, inverseRow2{0, 0, 1};
    float determinant = 1.0f;

    void set(Vec3 u_, Vec3 v_, Vec3 n_) {
        u = u_;
        v = v_;
        n = n_;
        Vec3 vn = cross(v, n), nu = cross(n, u), uv = cross(u, v);
        determinant = dot(u, vn);
        float inv = determinant != 0.0f ? 1.0f / determinant : 0.0f;
        inverseRow0 = vn * inv;
        inverseRow1 = nu * inv;
        inverseRow2 = uv * inv;
    }
    Vec3 toLocal(Vec3 w) const { return {dot(inverseRow0, w), dot(inverseRow1, w), dot(inverseRow2, w)}; }
    Vec3 toWorld(Vec3 l) const { return u * l.x + v * l.y + n * l.z; }

    // Density factor of mapping a unit local direction through the frame:
    // a density over local directions becomes one over world directions when
    // divided by |det| * l^3, l being the length of the world direction
    // expressed in local coordinates.
    float stretchJacobian(float localLength) const {
        return 1.0f / (std::fabs(determinant) * localLength * localLength * localLength);
    }
};

} // namespace ZephraUtils
