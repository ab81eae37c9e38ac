#pragma once
// IMtlRender_Compatibility_MtlBase: lets a material or map class say which
// renderers it works with. The host asks it before offering the class with the
// current renderer; a class without it works with every renderer.
#include "platform/host/baseinterface.h"

class ClassDesc;

inline constexpr Interface_ID IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID(0x5E9E4A23, 0x1D6B1A05);

class IMtlRender_Compatibility_MtlBase : public BaseInterface {
public:
    Interface_ID GetID() override { return IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID; }
    // Registers this interface with the class it describes.
    void Init(ClassDesc& mtlBaseClassDesc);
    virtual bool IsCompatibleWithRenderer(ClassDesc& rendererClassDesc) = 0;
};

// What the host checks before offering a material or map class with a renderer.
bool IsMtlRenderCompatible(ClassDesc& mtlBaseClassDesc, ClassDesc& rendererClassDesc);
