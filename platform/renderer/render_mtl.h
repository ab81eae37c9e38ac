#pragma once
// ZephraRenderMtl: a material the renderer shades natively. Host materials
// hand it out through GetInterface(ZEPHRA_RENDER_MTL_ID).
#include <cstdint>

namespace ZephraUtils {

class BSDFSampler;
class ZephraContext;
class ZephraVolume;
struct FrameData;

inline constexpr uint32_t ZEPHRA_RENDER_MTL_ID = 0x13072005;

class ZephraRenderMtl {
public:
    virtual ~ZephraRenderMtl() = default;
    // Operations in the renderer's order. Begin and end calls happen outside
    // the parallel shading; the others on every render thread.
    virtual void renderBegin(FrameData* fd);
    virtual void renderEnd(FrameData* fd);
    virtual void frameBegin(FrameData* fd);
    virtual void frameEnd();
    // The scattering at rc's hit, or null when this material does not shade the point.
    virtual BSDFSampler* getBSDF(ZephraContext& rc, int flags);
    virtual void releaseBSDF(ZephraContext& rc, BSDFSampler* bsdf);
    virtual void lightingBegin(ZephraContext& rc);
    virtual ZephraVolume* getVolume(ZephraContext& rc);
    // Result colour, transparency and alpha of rc's hit: getBSDF, the
    // renderer's shading of it, releaseBSDF. A point without a BSDF is left clear.
    virtual void shade(ZephraContext& rc, int flags);
};

} // namespace ZephraUtils
