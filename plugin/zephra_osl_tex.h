#pragma once
// ZephraOSLTex: the OSL texture map. Its colour is a chosen colour output of
// the shader, its alpha a chosen float output.
#include "platform/host/texmap.h"
#include "plugin/skeleton_texmap.h"

template <>
ClassDesc2* SkeletonTexmap<Texmap, 1>::classDescriptor();
template <>
const MCHAR* SkeletonTexmap<Texmap, 1>::className();
template <>
FPInterfaceDesc* PluginTraits<1>::accessorDesc();

class ZephraOSLTex : public SkeletonTexmap<Texmap, 1> {
public:
    // Until the shader runs at render time the map shows black, fully opaque.
    AColor EvalColor(ShadeContext&) override { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
    float EvalMono(ShadeContext&) override { return 0.0f; }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.0f, 0.0f, 0.0f); }
    void GetUVTransform(Matrix3& uvtrans) override { uvtrans.IdentityMatrix(); }
    UVGen* GetTheUVGen() override { return uvGen(); }
};

extern template class SkeletonTexmap<Texmap, 1>;
