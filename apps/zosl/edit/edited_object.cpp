/*
 * Wraps the module's two shader classes, ZephraOSLTex and ZephraOSLMtl, behind the EditedObject
 * interface through one template, so the editor reaches every operation the same way whichever
 * class it holds. EditedObject::of picks the template instance by dynamic_cast on a host object.
 * createObject makes a new one through this library's class descriptors, which are added to the
 * host's class directory during static initialisation.
 */
#include "apps/zosl/edit/edited_object.h"

#include "platform/host/classdesc.h"
#include "platform/host/classdirectory.h"
#include "platform/renderer/render_mtl.h"
#include "plugin/plugin_entry.h"
#include "plugin/shader_info.h"

namespace zosl::edit {

namespace {

// Each override forwards to the wrapped object; where the two classes differ, the choice is made
// at compile time with std::is_same_v and if constexpr.
template <class Object>
class EditedObjectOf final : public EditedObject {
public:
    explicit EditedObjectOf(Object* object) : object_(object) {}

    ObjectKind kind() const override {
        return std::is_same_v<Object, ZephraOSLTex> ? ObjectKind::Texture : ObjectKind::Material;
    }
    const char* className() const override {
        return std::is_same_v<Object, ZephraOSLTex> ? "ZephraOSLTex" : "ZephraOSLMtl";
    }
    ReferenceTarget* target() override { return object_; }
    ShaderMtlInterface& shader() override { return *object_; }
    IParamBlock2* mainBlock() override { return object_->mainBlock(); }
    IParamBlock2* tweakBlock() override { return object_->tweakBlock(); }
    nlohmann::json describe() override { return describeShaderObject(*object_); }
    bool lastLoadSucceeded() const override { return object_->lastLoadSucceeded(); }
    std::string resolvedShaderFile() const override { return ToUTF8(object_->getResolvedShaderFilePath()); }
    const std::string& compiledObjectCode() const override { return object_->OSLIntegrator::compiledObjectCode(); }
    void reportMessage(const std::string& message) override { object_->reportMessage(message); }

    // Only the texture class converts to Texmap*; for a material the branch is discarded and the
    // result is null.
    Texmap* texmap() override {
        if constexpr (std::is_same_v<Object, ZephraOSLTex>)
            return object_;
        return nullptr;
    }
    ZephraUtils::ZephraRenderMtl* renderMaterial() override {
        // A material is asked for its native shading through GetInterface, which may give null
        // (previewNote reports that case); a texture always gets null.
        if constexpr (std::is_same_v<Object, ZephraOSLMtl>)
            return static_cast<ZephraUtils::ZephraRenderMtl*>(
                object_->GetInterface(ULONG(ZephraUtils::ZEPHRA_RENDER_MTL_ID)));
        return nullptr;
    }

private:
    Object* object_;
};

const bool moduleRegistered = [] {
    ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc);
    return true;
}();

} // namespace

ReferenceTarget* EditedObject::createObject(ObjectKind kind) {
    (void)moduleRegistered;
    // Descriptor 0 makes a texture and descriptor 1 a material, in this library's numbering.
    auto* desc = static_cast<ClassDesc*>(LibClassDesc(kind == ObjectKind::Texture ? 0 : 1));
    return static_cast<ReferenceTarget*>(desc->Create(FALSE));
}

std::unique_ptr<EditedObject> EditedObject::of(ReferenceTarget* target) {
    // The texture class is tried first; a target that is neither class yields null, so callers
    // must check the result.
    if (auto* tex = dynamic_cast<ZephraOSLTex*>(target))
        return std::make_unique<EditedObjectOf<ZephraOSLTex>>(tex);
    if (auto* mtl = dynamic_cast<ZephraOSLMtl*>(target))
        return std::make_unique<EditedObjectOf<ZephraOSLMtl>>(mtl);
    return nullptr;
}

} // namespace zosl::edit
