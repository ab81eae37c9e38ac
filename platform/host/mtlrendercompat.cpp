/*
 * Registers a class's renderer-compatibility interface and answers the compatibility query for a
 * class pair.
 */
#include "platform/host/mtlrendercompat.h"

#include "platform/host/classdesc.h"

void IMtlRender_Compatibility_MtlBase::Init(ClassDesc& cd) { cd.RegisterStaticInterface(this); }

bool IsMtlRenderCompatible(ClassDesc& mtlBaseClassDesc, ClassDesc& rendererClassDesc) {
    // A null or differently typed interface also counts as compatible.
    auto* compat = dynamic_cast<IMtlRender_Compatibility_MtlBase*>(
        mtlBaseClassDesc.GetInterface(IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID));
    return !compat || compat->IsCompatibleWithRenderer(rendererClassDesc);
}
