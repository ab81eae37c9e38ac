#pragma once
// What the renderer knows about the current frame and render sequence: thread
// count, depth limits, time, camera and the settings that samplers consult.
#include "platform/renderer/transform.h"

class RenderGlobalContext;

namespace ZephraUtils {

class RenderSequence;

// Renderer settings reached from a context through its frame data.
struct RenderSettings {
    bool reflectionsOn = true;          // reflection and refraction tracing
    int maxDepth = 8;                   // global maximum ray depth
    int maxRefractionDepth = 8;         // refraction depth limit
    bool glossyForGIRays = true;        // whether GI rays (RAY_GI) see glossy reflections
    bool inputGammaOn = false;          // input-colour gamma correction
    float inputGamma = 1.0f;
    bool diffuseRayDistanceOn = false;  // limit the length of diffuse rays
    double diffuseRayDistance = 1e18;
    int maxSecondarySamples = 1;        // rays per traceForward at most (0: as the sampler asks)
    int russianRouletteDepth = 3;       // ray depth from which weak paths may be ended
    float clamp = 0.0f;                 // largest colour a secondary ray may bring back (0: none)
};

struct SequenceData {
    int threadCount = 1;
    int overrideMaxDepth = 0;           // when set, maxRayDepth wins over materials' own limits
    int maxRayDepth = 8;
    VectorD originOffset;               // scene origin offset added to world positions
    RenderSettings settings;
};

// The camera of the frame.
struct RenderView {
    TransformD worldToCamera;
    TransformD cameraToWorld;
};

struct FrameData {
    SequenceData* sequenceData = nullptr;
    RenderSequence* sequence = nullptr;
    RenderGlobalContext* globalContext = nullptr; // what host shade contexts see of the render
    RenderView renderView;
    double time = 0.0;
    double shutterStart = 0.0;
    double shutterEnd = 0.0;
    bool inMaterialEditor = false;                // a material-editor preview render
};

} // namespace ZephraUtils
