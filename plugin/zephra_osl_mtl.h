#pragma once
// ZephraOSLMtl: the OSL material. The shader's chosen closure output describes
// how the surface scatters light.
#include "platform/host/mtl.h"
#include "plugin/skeleton_texmap.h"

template <>
ClassDesc2* SkeletonTexmap<Mtl, 0>::classDescriptor();
template <>
const MCHAR* SkeletonTexmap<Mtl, 0>::className();
template <>
FPInterfaceDesc* PluginTraits<0>::accessorDesc();

class ZephraOSLMtl : public SkeletonTexmap<Mtl, 0> {
public:
    ZephraOSLMtl();
    // The renderer shades this material through its own interface; the host's
    // scanline shading leaves the context untouched.
    void Shade(ShadeContext&) override {}
};

extern template class SkeletonTexmap<Mtl, 0>;
