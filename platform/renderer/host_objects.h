#pragma once
// Host texture maps and materials in a render: scene files may name any host
// class of those kinds; these adapters let the renderer use them.
#include "platform/renderer/render_mtl.h"
#include "platform/renderer/texture_map.h"

#include <vector>

#include "platform/host/maxtypes.h"

class Mtl;
class ReferenceTarget;
class Texmap;

namespace zosl::render {

// A host texture map, evaluated against the renderer's shade context.
class HostTexmap final : public TextureMap {
public:
    // With `owned`, the map is deleted with the adapter.
    explicit HostTexmap(Texmap* map, bool owned = true) : map_(map), owned_(owned) {}
    ~HostTexmap() override;
    HostTexmap(const HostTexmap&) = delete;
    HostTexmap& operator=(const HostTexmap&) = delete;

    Color eval(const ZephraUtils::ZephraContext& rc) const override;
    // Outside a render (environment lookups): a bare shade context at (u, v).
    Color evalUV(float u, float v) const override;
    Texmap* map() const { return map_; }

private:
    Texmap* map_;
    bool owned_;
};

// A host material that the renderer shades natively (it answers
// GetInterface(ZEPHRA_RENDER_MTL_ID)); owns the host object.
class HostMaterial final : public ZephraUtils::ZephraRenderMtl {
public:
    HostMaterial(Mtl* mtl, ZephraUtils::ZephraRenderMtl* native, bool owned = true)
        : mtl_(mtl), native_(native), owned_(owned) {}
    ~HostMaterial() override;
    HostMaterial(const HostMaterial&) = delete;
    HostMaterial& operator=(const HostMaterial&) = delete;

    // Brings the host material up to date (at the frame's time), as host renderers do.
    void renderBegin(ZephraUtils::FrameData* fd) override;
    void renderEnd(ZephraUtils::FrameData* fd) override { native_->renderEnd(fd); }
    void frameBegin(ZephraUtils::FrameData* fd) override { native_->frameBegin(fd); }
    void frameEnd() override { native_->frameEnd(); }
    ZephraUtils::BSDFSampler* getBSDF(ZephraUtils::ZephraContext& rc, int flags) override {
        return native_->getBSDF(rc, flags);
    }
    void releaseBSDF(ZephraUtils::ZephraContext& rc, ZephraUtils::BSDFSampler* bsdf) override {
        native_->releaseBSDF(rc, bsdf);
    }
    void lightingBegin(ZephraUtils::ZephraContext& rc) override { native_->lightingBegin(rc); }
    ZephraUtils::ZephraVolume* getVolume(ZephraUtils::ZephraContext& rc) override { return native_->getVolume(rc); }
    void shade(ZephraUtils::ZephraContext& rc, int flags) override { native_->shade(rc, flags); }
    Mtl* mtl() const { return mtl_; }

private:
    Mtl* mtl_;
    ZephraUtils::ZephraRenderMtl* native_;
    bool owned_;
};

// Brackets a render for the host objects of a scene: every object they reach
// through their references (sub-maps included) gets RenderBegin once, in the
// order first reached, is brought up to the render time, and gets RenderEnd
// once when the render is over.
class HostRenderScope {
public:
    HostRenderScope(const std::vector<ReferenceTarget*>& roots, TimeValue t, ULONG flags);
    ~HostRenderScope();
    HostRenderScope(const HostRenderScope&) = delete;
    HostRenderScope& operator=(const HostRenderScope&) = delete;

    const std::vector<ReferenceTarget*>& objects() const { return objects_; }

private:
    std::vector<ReferenceTarget*> objects_;
    TimeValue time_;
};

// RenderBegin flag of a material-editor preview.
inline constexpr ULONG RENDERBEGIN_IN_MEDIT = 1;

} // namespace zosl::render
