/*
 * Adapts host texture maps and materials to the renderer, and brackets a render for a graph of
 * host objects. HostTexmap evaluates its map against the renderer's shade context, or against a
 * bare UV context when there is none. HostMaterial brings its host material up to the frame time
 * in renderBegin and otherwise passes the renderer's calls to the native material. HostRenderScope
 * walks references depth-first from the roots, calling RenderBegin and then Update in its
 * constructor and RenderEnd in its destructor, so its lifetime must span the render.
 */
#include "platform/renderer/host_objects.h"

#include "platform/host/interval.h"
#include "platform/host/mtl.h"
#include "platform/host/texmap.h"
#include "platform/renderer/frame_data.h"
#include "platform/renderer/zephra_interface.h"

#include <unordered_set>

namespace zosl::render {

namespace {

// What a texture map sees when it is looked up at bare coordinates.
class UVShadeContext final : public ShadeContext {
public:
    UVShadeContext(float u, float v) : uvw_(u, v, 0.0f) {}
    Point3 UVW(int) override { return uvw_; }

private:
    Point3 uvw_;
};

} // namespace

HostTexmap::~HostTexmap() {
    if (map_ && owned_)
        map_->DeleteMe();
}

Color HostTexmap::eval(const ZephraUtils::ZephraContext& rc) const {
    // Texture maps take a non-const context; they only read it.
    ShadeContext* sc = const_cast<ZephraUtils::ZephraContext&>(rc).getShadeContext();
    // With no shade context, the base TextureMap evaluation gives the result.
    if (!sc)
        return TextureMap::eval(rc);
    AColor c = map_->EvalColor(*sc);
    return {c.r, c.g, c.b};
}

Color HostTexmap::evalUV(float u, float v) const {
    UVShadeContext sc(u, v);
    AColor c = map_->EvalColor(sc);
    return {c.r, c.g, c.b};
}

void HostMaterial::renderBegin(ZephraUtils::FrameData* fd) {
    Interval valid = FOREVER;
    mtl_->Update(fd ? SecToTicks(fd->time) : 0, valid);
    native_->renderBegin(fd);
}

HostRenderScope::HostRenderScope(const std::vector<ReferenceTarget*>& roots, TimeValue t, ULONG flags) : time_(t) {
    std::unordered_set<ReferenceTarget*> seen;
    // Roots are pushed in reverse so the first root is popped first, and references are pushed
    // last to first, giving a depth-first walk that visits each object's references in index
    // order.
    std::vector<ReferenceTarget*> pending(roots.rbegin(), roots.rend());
    while (!pending.empty()) {
        ReferenceTarget* obj = pending.back();
        pending.pop_back();
        // Null references and objects already reached are skipped, so a shared sub-map or a
        // reference cycle gets RenderBegin only once.
        if (!obj || !seen.insert(obj).second)
            continue;
        objects_.push_back(obj);
        for (int i = obj->NumRefs() - 1; i >= 0; --i)
            pending.push_back(obj->GetReference(i));
    }
    for (ReferenceTarget* obj : objects_)
        obj->RenderBegin(t, flags);
    // Update runs only after every reached object has had RenderBegin.
    for (ReferenceTarget* obj : objects_)
        if (auto* mtlBase = dynamic_cast<MtlBase*>(obj)) {
            Interval valid = FOREVER;
            mtlBase->Update(t, valid);
        }
}

HostRenderScope::~HostRenderScope() {
    for (ReferenceTarget* obj : objects_)
        obj->RenderEnd(time_);
}

HostMaterial::~HostMaterial() {
    if (mtl_ && owned_)
        mtl_->DeleteMe();
}

} // namespace zosl::render
