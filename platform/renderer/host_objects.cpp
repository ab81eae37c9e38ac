#include "platform/renderer/host_objects.h"

#include "platform/host/interval.h"
#include "platform/host/mtl.h"
#include "platform/host/texmap.h"
#include "platform/renderer/frame_data.h"
#include "platform/renderer/zephra_interface.h"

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
    if (map_)
        map_->DeleteMe();
}

Color HostTexmap::eval(const ZephraUtils::ZephraContext& rc) const {
    // Texture maps take a non-const context; they only read it.
    ShadeContext* sc = const_cast<ZephraUtils::ZephraContext&>(rc).getShadeContext();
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

HostMaterial::~HostMaterial() {
    if (mtl_)
        mtl_->DeleteMe();
}

} // namespace zosl::render
