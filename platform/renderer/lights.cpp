/*
 * Samples the scene's point and rectangular lights from a shading point, and reports the radiance
 * and density an area light gives when a ray hits it. sample() and emitted() use the same
 * per-steradian density times 2 pi, so the path tracer can weight a light sample against a
 * BSDF-sampled hit of the same light.
 */
#include "platform/renderer/lights.h"

#include "platform/renderer/ray_flags.h"

#include <cmath>
#include <numbers>

namespace zosl::render {

using ZephraUtils::cross;
using ZephraUtils::dot;
using ZephraUtils::normalize;

namespace {
constexpr float pi = std::numbers::pi_v<float>;
}

bool Lights::sample(size_t i, const VectorD& p, float u1, float u2, LightSample& out) const {
    const LightDesc& l = lights_[i];
    Color radiance = l.color * l.intensity;
    if (radiance.isBlack())
        return false;
    VectorD target = VectorD(l.position);
    // A rect light's sample point spreads over its edges centred on position: u1 and u2 of 0.5
    // give the centre, while 0 and 1 give opposite corners.
    if (l.kind == LightKind::Rect)
        target = target + (l.edgeU * (u1 - 0.5f) + l.edgeV * (u2 - 0.5f));
    Vector toLight = (target - p).toVector();
    double dist2 = double(toLight.lengthSqr());
    // A point too close to the light, or a NaN distance, gives no sample.
    if (!(dist2 > 1e-12))
        return false;
    out.distance = std::sqrt(dist2);
    out.dir = toLight / float(out.distance);
    if (l.kind == LightKind::Point) {
        // Irradiance I / d^2 across the direction, over pi.
        out.light = radiance * float(1.0 / (pi * dist2));
        out.probability = ZephraUtils::SPECULAR_PROBABILITY;
        return true;
    }
    Vector area = cross(l.edgeU, l.edgeV);
    float a = area.length();
    // The light emits opposite to edgeU x edgeV, and cosL is positive only when p lies on that
    // side.
    float cosL = -dot(out.dir, area / a);
    if (cosL <= 1e-6f)
        return false; // behind the emitting side
    // Solid-angle density of a uniformly chosen point is d^2 / (area x cosL), e.g. a 1x1 light 2
    // units away and facing p gives 4.
    float pdf = float(dist2 / (double(a) * cosL)); // per steradian
    out.light = radiance / (pi * pdf);
    out.probability = 2 * pi * pdf;
    return true;
}

Color Lights::emitted(size_t i, const Vector& dir, double t, float& probability) const {
    const LightDesc& l = lights_[i];
    probability = 0;
    if (l.kind != LightKind::Rect)
        return {};
    Vector area = cross(l.edgeU, l.edgeV);
    float a = area.length();
    float cosL = -dot(dir, area / a);
    if (cosL <= 0)
        return {};
    // Gives the same density that sample() yields for this direction, with t as the hit distance.
    probability = 2 * pi * float(t * t / (double(a) * cosL));
    return l.color * l.intensity;
}

} // namespace zosl::render
