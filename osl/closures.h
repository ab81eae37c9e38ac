#pragma once
// The closures material shaders call. Each is registered with the shading
// system under a fixed identifier; a component stores its positional
// arguments in its data block and receives its keywords ("double_sided",
// "subdivs", ...) as named attributes. The identifiers are also the switch
// values of the conversion into shading models (closure_conversion.h).
namespace OSL {
class ShadingSystem;
}

enum ZephraClosureId : int {
    CLOSURE_DIFFUSE = 0,
    CLOSURE_ORENNAYAR = 1,
    CLOSURE_PHONG = 2,
    CLOSURE_BLINN = 3,
    CLOSURE_WARD = 4,
    CLOSURE_COOKTORRANCE = 5,
    CLOSURE_REFLECTION = 6,
    CLOSURE_REFRACTION = 7,
    CLOSURE_LIGHT = 8,
    CLOSURE_TRANSPARENT = 9,
    CLOSURE_EMISSION = 10,
    CLOSURE_BACKGROUND = 11,
    CLOSURE_GGX = 12,
    CLOSURE_HAIR = 13,
    CLOSURE_SUBSURFACE = 14,
    CLOSURE_COUNT = 15,
};

// Registers every closure with `ss`, in identifier order. Runs whenever a
// shading system is created (the registrations live and die with it).
void registerZephraClosures(OSL::ShadingSystem& ss);
