#include "plugin/zephra_osl_tex.h"

#include "plugin/class_descs.h"
#include "plugin/skeleton_texmap_persistence.h"

template <>
ClassDesc2* SkeletonTexmap<Texmap, 1>::classDescriptor() {
    return GetZephraOSLTexDesc();
}

template <>
const MCHAR* SkeletonTexmap<Texmap, 1>::className() {
    return L"ZephraOSLTex";
}

template class SkeletonTexmap<Texmap, 1>;
