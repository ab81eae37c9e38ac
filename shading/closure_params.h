#pragma once
// The record the closure walker fills for every closure component and hands
// to a model's setup, with the defaults it starts from.
#include "platform/renderer/color.h"
#include "platform/renderer/vector.h"

namespace ZephraUtils {

class ZephraContext;
class GLSLBSDFList;
class UVWGenInterface;

struct ClosureParams {
    ZephraContext* context = nullptr;
    GLSLBSDFList* list = nullptr;
    Color color{1, 1, 1};
    Color transparency{0, 0, 0};
    Vector normal;
    int double_sided = 1;
    float highlight_glossiness = 0.8f;
    float reflection_glossiness = 0.8f;
    float anisotropy = 0.0f;
    float aniso_rotation = 0.0f;
    float soften_edge = 0.001f;
    int subdivs = 8;
    int trace_reflections = 1;
    // The material's texture-coordinate generator, asked for the tangent frame
    // of anisotropic lobes; null when the closure gives its own tangent.
    UVWGenInterface* tangentSource = nullptr;
    Vector tangent;
    float gtr_gamma = 2.0f;
};

} // namespace ZephraUtils
