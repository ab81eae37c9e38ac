#pragma once
// Ray flags of a shading context (ZephraContext::rayFlags) and the kinds a
// spawned context is made with. Samplers test and set these bits.
#include <cstdint>

namespace ZephraUtils {

enum RayFlags : uint32_t {
    RAY_CAMERA = 0x1,            // primary ray from the camera
    RAY_REFLECT = 0x2,           // specular reflection (also traced by shaders)
    RAY_REFRACT = 0x4,           // specular refraction
    RAY_SHADOW = 0x8,            // shadow ray toward a light
    RAY_GI = 0x10,               // diffuse (global illumination) ray
    RAY_SINGLE_SAMPLE = 0x20,    // draw one secondary sample, apply the reflection multiplier
    RAY_NO_HIGHLIGHTS = 0x200,   // lights already counted: no highlights on the next hit
    RAY_GLOSSY = 0x1000,         // glossy reflection or refraction
    RAY_NO_CHANNELS = 0x8000,    // the ray's hit writes no render channels
    RAY_NO_CACHE = 0x400000,     // texture results of this point must not be cached
    RAY_LIGHT_OPAQUE = 0x1000000,// emitters hide what is behind them
    RAY_TANGENT_QUERY = 0x40000000,
};

// First argument of ZephraContext::newSpawnContext; becomes the new context's rayType.
enum SpawnKind : int {
    SPAWN_ENVIRONMENT = 0,
    SPAWN_SPECULAR = 1,   // mirror, refraction and traced rays
    SPAWN_SAMPLED = 2,    // diffuse and microfacet lobes
    SPAWN_PHONG = 3,      // Phong lobe around the mirror direction
};

// Modes of ZephraContext::mode (its low two bits).
enum ShadeMode : int {
    MODE_SURFACE = 0,
    MODE_SPHERE = 2,      // sample the whole sphere (volumes, translucency)
};

// A perfectly specular direction is reported with this probability.
inline constexpr float SPECULAR_PROBABILITY = 1e18f;

} // namespace ZephraUtils
