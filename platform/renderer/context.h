#pragma once
// ZephraContext: the renderer's state at one shading point. Materials and
// samplers read the ray and the hit from it, write their result into it, and
// spawn new contexts from it for secondary rays.
#include "platform/renderer/color.h"
#include "platform/renderer/frame_data.h"
#include "platform/renderer/ray_flags.h"
#include "platform/renderer/vector.h"

#include <cstdint>

class ShadeContext;

namespace ZephraUtils {

class BRDFSampler;
class BSDFSampler;
class ChannelWriter;
class LightingEngine;
class PluginBase;
class RenderSequence;
class UVWProvider;
class ZephraRenderMtl;
class ZephraVolume;
class ZephraShadeData;

// Per render thread: its index and the sample stream of the pixel in hand.
struct ThreadData {
    int index = 0;
    void* renderer = nullptr;   // the renderer's own per-thread storage
    uint32_t shadeDataSerial = 0; // last shade-data value handed out on this thread
};

// What a shaded point returns to the renderer.
struct RayResult {
    Color color;                       // result colour
    Color transparency{1, 1, 1};       // what passes through the surface
    Color alpha;                       // coverage
    Color alphaTransparency{1, 1, 1};
};

// G-buffer data of a camera-ray hit (not written by this renderer).
struct GBufferFragment;

class ZephraContext {
public:
    // --- the ray ---
    VectorD origin;                    // ray origin
    Vector rayDir;                     // unit direction, pointing into the surface
    Vector rayDir2;                    // second direction field (copy of the traced direction)
    Vector dDdx, dDdy;                 // direction differentials along screen x and y
    double tMin = 0.0, tMax = 1e18;    // ray extent
    double hitDistance = 0.0;
    uint32_t rayFlags = 0;             // RayFlags
    int rayType = 0;                   // SpawnKind the context was made with
    int rayDepth = 0;
    int bounces = 0;                   // diffuse bounces along the path
    int mode = MODE_SURFACE;
    Color rayWeight{1, 1, 1};          // this ray's contribution to its parent
    Color pathWeight{1, 1, 1};         // product of weights from the camera (Russian roulette)
    float sampleProbability = SPECULAR_PROBABILITY; // density the ray was drawn with, x 2 pi
    uint32_t rayParamFlags = 0;
    uint64_t inherited = 0;            // per-ray value spawned contexts inherit

    // --- the hit ---
    VectorD p;                         // hit point
    Vector dPdx, dPdy;                 // position differentials along screen x and y
    Vector normal;                     // shading normal, turned toward the viewer
    Vector gnormal;                    // geometric normal, turned toward the viewer
    Vector origNormal;                 // shading normal as the geometry gives it
    int backSide = 0;                  // the hit is on the surface's back
    int negateNormal = 0;              // normals were negated after the hit
    int flipHandedness = 0;
    int faceIndex = 0;
    Vector uvw[2];                     // texture coordinates of mapping channels 1 and 2
    Vector dPdu, dPdv;                 // surface derivatives along channel 1's u and v
    PluginBase* instance = nullptr;    // shaded instance (extensions by id)
    ZephraRenderMtl* material = nullptr;
    UVWProvider* uvwProvider = nullptr;

    // --- result and helpers ---
    RayResult result;
    ChannelWriter* channelWriter = nullptr;
    LightingEngine* lightingEngine = nullptr;
    BRDFSampler* currentBRDF = nullptr;    // the sampler being shaded at this point
    const Color* reflectionMultiplier = nullptr;
    int cacheMode = 0;                 // texture result caching: 0 off, 1, 2
    uint32_t shadingKey = 0;           // identifies the shading point for caches
    uint32_t counters[2] = {0, 0};

    // --- where the context belongs ---
    const FrameData* frameData = nullptr;
    ThreadData* threadData = nullptr;
    RenderSequence* sequence = nullptr;
    ZephraContext* parent = nullptr;
    uint64_t sampleSeed = 0;           // random stream of this ray
    mutable uint32_t sampleDim = 0;    // next dimension drawn from the stream
    mutable uint32_t spawnCount = 0;   // children spawned so far (each gets its own stream)
    ZephraVolume* volumes[8] = {};     // volumes the ray is inside, innermost last
    int volumeCount = 0;
    ZephraVolume* hitVolume = nullptr; // volume behind the surface that was hit
    int tracksVolumes = 0;             // whether refraction follows the volume stack
    int transparencyDepth = 0;         // surfaces passed through on this ray
    const Color* environmentOverride = nullptr;
    mutable Color diffuseLighting;     // cache of the lighting engine's answer
    mutable int diffuseLightingValid = 0;
    ZephraShadeData* shadeData = nullptr; // innermost entry of the shade-data chain
    uint32_t shadeDataValue = 0;       // identifies the chain's state (changes with every entry)

    ZephraContext() = default;
    ZephraContext(const ZephraContext&) = default;
    ZephraContext& operator=(const ZephraContext&) = default;
    virtual ~ZephraContext() = default;

    // --- operations, in the renderer's order ---
    // Makes this a fresh camera context of the given frame and thread.
    virtual void init(const FrameData* fd, ThreadData* td);
    // Copies the result block of a traced ray.
    virtual void setRayResult(const RayResult& r);
    // Returns a context obtained from newSpawnContext or newSameContext to its thread's pool.
    virtual void releaseContext();
    // Result colour 0, transparency 1, alpha 0, alpha transparency 1.
    virtual void clear();
    virtual void setRay(const VectorD& org, const Vector& dir, double minDist, double maxDist);
    // A context at the same hit for the same ray (used to go on through transparency).
    virtual ZephraContext* newSameContext() const;
    // A child context whose ray the caller fills; null when the thread's pool is exhausted.
    virtual ZephraContext* newSpawnContext(int kind, const Color& weight, int flags, const Vector& dir) const;
    // Direct light on `brdf` at this hit, from every light of the scene, with
    // light sampling and multiple importance sampling; flags as for evaluate.
    virtual Color evalLight(BRDFSampler& brdf, int flags) const;
    virtual GBufferFragment* getGBufferFragment();
    // Enter (enter != 0) or leave a volume at this hit.
    virtual void openVolume(ZephraVolume* volume, int enter);
    // The volume the ray travels in, or the one on the other side of the surface.
    virtual ZephraVolume* currentVolume(int otherSide = 0);
    // IOR of the current volume over the IOR of the volume on the other side.
    virtual float getRelativeIOR();
    virtual int isFilteringRequired();
    // Turns both normals around and toggles the normal-negation flag.
    virtual void flipNormal();
    virtual void initSpawnContext(const ZephraContext& from, int kind, const Color& weight, int flags,
                                  const Vector& dir);
    // A colour that replaces the environment for rays spawned from here (null: none).
    virtual void setEnvironmentOverride(const Color* color);
    // The renderer's shading of this hit with `bsdf`: result colour, transparency and alpha.
    virtual void evalBSDF(BSDFSampler& bsdf, int flags);

    // --- conveniences ---
    int threadIndex() const { return threadData ? threadData->index : 0; }
    ThreadData* getThreadData() const { return threadData; }
    const RenderSettings& settings() const;
    // The host shade context this renderer context carries (null for a bare context).
    virtual ShadeContext* getShadeContext() { return nullptr; }
    // Next number in [0, 1) of this context's random stream.
    float nextRandom() const;
};

// Renderer settings used when a context has no frame data.
const RenderSettings& defaultRenderSettings();

} // namespace ZephraUtils
