#pragma once
// The scene's lights as the path tracer samples them: point lights and
// one-sided rectangular area lights. Densities follow the renderer's
// convention: per steradian, times 2 pi.
#include "platform/renderer/scene.h"
#include "platform/renderer/vector.h"

#include <vector>

namespace zosl::render {

using ZephraUtils::VectorD;

struct LightSample {
    Vector dir;            // unit direction from the shading point to the light
    double distance = 0;   // to the sampled point
    Color light;           // the light colour samplers receive (radiance over pi times density)
    float probability = 0; // density x 2 pi; SPECULAR_PROBABILITY for a point light
};

class Lights {
public:
    explicit Lights(const std::vector<LightDesc>& lights) : lights_(lights) {}

    size_t size() const { return lights_.size(); }
    // A sample of light i seen from p; false when the light cannot reach p.
    bool sample(size_t i, const VectorD& p, float u1, float u2, LightSample& out) const;
    // Radiance of area light i seen along dir from `from`, hitting it at distance t,
    // and the density with which sample() would have chosen that direction.
    Color emitted(size_t i, const Vector& dir, double t, float& probability) const;

private:
    std::vector<LightDesc> lights_;
};

} // namespace zosl::render
