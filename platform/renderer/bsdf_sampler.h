#pragma once
// BSDFSampler: a surface's scattering as the material hands it to the
// renderer; the renderer picks the side it hit and works on that BRDFSampler.
#include "platform/renderer/color.h"

namespace ZephraUtils {

class BRDFSampler;
class ZephraContext;
class ZephraVolume;

class BSDFSampler {
public:
    // The model for side 0 (front) or 1 (back), or null when that side has none.
    virtual BRDFSampler* getSideBRDF(int side);
    // traceForward of the side the context hit; clears the result when there is none.
    virtual void traceBSDFForward(ZephraContext& rc, int doDiffuse);
    virtual Color getBSDFTransparency(const ZephraContext& rc);
    // The volume behind the surface (refraction, subsurface), or null.
    virtual ZephraVolume* getVolume(const ZephraContext& rc);

protected:
    BSDFSampler() = default;
    BSDFSampler(const BSDFSampler&) = default;
    BSDFSampler& operator=(const BSDFSampler&) = default;
    ~BSDFSampler() = default;
};

} // namespace ZephraUtils
