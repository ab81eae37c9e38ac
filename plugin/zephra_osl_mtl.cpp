#include "plugin/zephra_osl_mtl.h"

#include <random>

#include "plugin/class_descs.h"
#include "plugin/skeleton_texmap_persistence.h"

template <>
ClassDesc2* SkeletonTexmap<Mtl, 0>::classDescriptor() {
    return GetZephraOSLMtlDesc();
}

template <>
const MCHAR* SkeletonTexmap<Mtl, 0>::className() {
    return L"ZephraOSLMtl";
}

template class SkeletonTexmap<Mtl, 0>;

ZephraOSLMtl::ZephraOSLMtl() {
    // Each new material gets its own colour in the viewports.
    static std::minstd_rand generator(0x5EED);
    std::uniform_real_distribution<float> channel(0.0f, 1.0f);
    if (IParamBlock2* main = mainBlock())
        main->SetValue(MainBlock::viewport_color, 0, Color(channel(generator), channel(generator), channel(generator)));
}
