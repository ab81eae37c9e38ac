#pragma once
// Albedo of a model's reply to lights: under white light from every
// direction, the integral over the sphere of f / 2pi (f = 2 x the reply).
#include "platform/renderer/brdf_sampler.h"
#include "platform/renderer/context.h"

#include <cmath>
#include <numbers>

namespace shading_test {

inline ZephraUtils::Color lightAlbedo(ZephraUtils::BRDFSampler& model, const ZephraUtils::ZephraContext& rc,
                                      int flags) {
    using namespace ZephraUtils;
    const int nz = 384, nphi = 768;
    Color sum;
    for (int iz = 0; iz < nz; ++iz) {
        double z = -1 + 2 * (iz + 0.5) / nz;
        double r = std::sqrt(1 - z * z);
        for (int ip = 0; ip < nphi; ++ip) {
            double phi = 2 * std::numbers::pi * (ip + 0.5) / nphi;
            Vector l(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
            Color light(1.0f), orig(1.0f);
            // A light probability far above any lobe's leaves the reply unweighted.
            sum += model.evaluate(rc, l, light, orig, 1e18f, flags) * 2.0f;
        }
    }
    // Cell solid angle (2/nz)(2pi/nphi), divided by 2pi.
    return sum * float(2.0 / nz / nphi);
}

} // namespace shading_test
