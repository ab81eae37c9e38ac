/*
 * Implements the shared descriptor behaviour and builds each concrete descriptor once, on first
 * request, as a function-local static whose constructor registers its blocks. The PluginTraits
 * specialisations find the tweak accessor interface through those same objects, index 1 for the
 * texture map and 0 for the material.
 */
#include "plugin/class_descs.h"

#include "platform/host/dialog.h"
#include "platform/host/system.h"
#include "plugin/main_block_desc.h"
#include "plugin/zephra_osl_mtl.h"
#include "plugin/zephra_osl_tex.h"
#include "tweaks/static_tweak_pool.h"

// GetModuleHandle(nullptr) gives the module of the running executable.
HINSTANCE ShaderClassDescBase::HInstance() { return GetModuleHandle(nullptr); }

// The browser entry info interface is this object itself; every other ID goes to ClassDesc2.
BaseInterface* ShaderClassDescBase::GetInterface(Interface_ID id) {
    if (id == IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE)
        return static_cast<IMaterialBrowserEntryInfo*>(this);
    return ClassDesc2::GetInterface(id);
}

bool ShaderClassDescBase::IsCompatibleWithRenderer(ClassDesc& rendererClassDesc) {
    return rendererClassDesc.ClassID() == kZephraRendererClassId;
}

// Once category_ is filled it is returned as is; otherwise the string from sme.gup with \Zephra
// appended, or the default category when that module or string is missing.
const MCHAR* ShaderClassDescBase::GetEntryCategory() const {
    if (!category_.empty())
        return category_.c_str();
    // Inside the slate material editor the category follows its own wording.
    if (HINSTANCE sme = GetModuleHandle(L"sme.gup")) {
        MCHAR text[256] = {};
        if (LoadString(sme, UINT(browserResourceId()), text, int(std::size(text))) > 0) {
            category_ = std::wstring(text) + L"\\Zephra";
            return category_.c_str();
        }
    }
    category_ = defaultBrowserCategory();
    return category_.c_str();
}

void ShaderClassDescBase::registerBlocks(bool texture) {
    // The tweak pool is named after the class, e.g. "ZephraOSLTex tweaks"; its descriptor and the
    // others are owned by this object.
    mainDesc_ = texture ? MainBlock::createTextureMainBlockDesc(this) : MainBlock::createMaterialMainBlockDesc(this);
    const std::wstring poolName = std::wstring(ClassName()) + L" tweaks";
    poolDesc_ = StaticTweakPool::createDesc(this, poolName.c_str());
    IMtlRender_Compatibility_MtlBase::Init(*this);
    accessorDesc_ = createTweakAccessorDesc(this);
}

SkeletonTexmapClassDesc::SkeletonTexmapClassDesc() { registerBlocks(true); }

void* SkeletonTexmapClassDesc::Create(BOOL) { return new ZephraOSLTex; }

SkeletonMtlClassDesc::SkeletonMtlClassDesc() { registerBlocks(false); }

void* SkeletonMtlClassDesc::Create(BOOL) { return new ZephraOSLMtl; }

SkeletonTexmapClassDesc* GetZephraOSLTexDesc() {
    static SkeletonTexmapClassDesc desc;
    return &desc;
}

SkeletonMtlClassDesc* GetZephraOSLMtlDesc() {
    static SkeletonMtlClassDesc desc;
    return &desc;
}

template <>
FPInterfaceDesc* PluginTraits<1>::accessorDesc() {
    return GetZephraOSLTexDesc()->GetFPInterface(TweakAccessorInterface::kInterfaceId);
}

template <>
FPInterfaceDesc* PluginTraits<0>::accessorDesc() {
    return GetZephraOSLMtlDesc()->GetFPInterface(TweakAccessorInterface::kInterfaceId);
}
