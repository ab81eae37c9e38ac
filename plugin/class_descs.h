/*
 * ShaderClassDescBase holds what both descriptors share; each subclass supplies only its name,
 * super class, class ID, browser resource ID and fallback category, and its Create hands the host
 * a new object of its class.
 */
#pragma once
// The descriptors of the two plug-in classes: their identities, the browser
// category, the renderer they work with, and the block descriptors they own.
#include <memory>
#include <string>

#include "platform/host/classdesc.h"
#include "platform/host/fpinterface.h"
#include "platform/host/materialbrowser.h"
#include "platform/host/mtlrendercompat.h"

// The Zephra renderer, the only renderer the classes are offered with.
inline const Class_ID kZephraRendererClassId(0x73BAB286, 0x77F8FD0C);

class ShaderClassDescBase : public ClassDesc2,
                            public IMtlRender_Compatibility_MtlBase,
                            public IMaterialBrowserEntryInfo {
public:
    // Category is left empty; the browser category is answered by GetEntryCategory.
    int IsPublic() override { return 1; }
    const MCHAR* Category() override { return L""; }
    const MCHAR* InternalName() override { return ClassName(); }
    HINSTANCE HInstance() override;
    BaseInterface* GetInterface(Interface_ID id) override;
    bool IsCompatibleWithRenderer(ClassDesc& rendererClassDesc) override;
    const MCHAR* GetEntryCategory() const override;

protected:
    // Registers the main block and the static tweak pool with this descriptor.
    void registerBlocks(bool texture);

private:
    // ID of the string resource looked up in sme.gup for the browser category.
    virtual int browserResourceId() const = 0;
    virtual const MCHAR* defaultBrowserCategory() const = 0;

    // These descriptors live as long as the class descriptor, which the getters keep as statics.
    std::unique_ptr<ParamBlockDesc2> mainDesc_;
    std::unique_ptr<ParamBlockDesc2> poolDesc_;
    std::unique_ptr<FPInterfaceDesc> accessorDesc_;
    // Mutable so the const GetEntryCategory can cache its answer.
    mutable std::wstring category_;
};

// Texture-map descriptor; Create makes a ZephraOSLTex.
class SkeletonTexmapClassDesc : public ShaderClassDescBase {
public:
    SkeletonTexmapClassDesc();
    void* Create(BOOL loading = FALSE) override;
    const MCHAR* ClassName() override { return L"ZephraOSLTex"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x0A8F5DB2, 0x12B03F34); }

private:
    int browserResourceId() const override { return 433; }
    const MCHAR* defaultBrowserCategory() const override { return L"Maps\\Zephra"; }
};

// Material descriptor; Create makes a ZephraOSLMtl.
class SkeletonMtlClassDesc : public ShaderClassDescBase {
public:
    SkeletonMtlClassDesc();
    void* Create(BOOL loading = FALSE) override;
    const MCHAR* ClassName() override { return L"ZephraOSLMtl"; }
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x11087CDC, 0x4B78480C); }

private:
    int browserResourceId() const override { return 432; }
    const MCHAR* defaultBrowserCategory() const override { return L"Materials\\Zephra"; }
};

// Each returns the same descriptor on every call, created on the first.
SkeletonTexmapClassDesc* GetZephraOSLTexDesc();
SkeletonMtlClassDesc* GetZephraOSLMtlDesc();
