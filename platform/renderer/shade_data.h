#pragma once
// Shade data: a chain of entries a shading context carries while something
// is evaluated at it (a texture looked up at other coordinates, say). Each
// entry may offer extensions by id and falls back on the entry before it.
#include "platform/renderer/plugin_interface.h"

namespace ZephraUtils {

class ZephraShadeData {
public:
    virtual ~ZephraShadeData() = default;
    // The extension `id` of this entry (or of the ones before it), or null.
    virtual PluginInterface* getExtension(int id) = 0;
};

// "EXT_MAPPED_SURFACE": the surface point is mapped to given coordinates; the
// renderer's texture coordinates at the context are that point.
class MappedSurface : public PluginInterface {
public:
    int getInterfaceID() const override { return EXT_MAPPED_SURFACE; }
    const char* getInterfaceName() const override { return "EXT_MAPPED_SURFACE"; }
    // Texture space at the point: three axes and the mapped point as translation.
    virtual Transform getLocalTM(const ZephraContext& rc) = 0;
    virtual Vector getLocalUVW(const ZephraContext& rc) { return getLocalTM(rc).offs; }
};

} // namespace ZephraUtils
