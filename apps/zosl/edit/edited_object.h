#pragma once
// The shader object the editor works on, whichever of the two classes it is:
// the operations the page reaches, each one of the module's own.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

class IParamBlock2;
class ReferenceTarget;
class ShaderMtlInterface;
class Texmap;
namespace ZephraUtils {
class ZephraRenderMtl;
}

namespace zosl::edit {

enum class ObjectKind { Texture, Material };

class EditedObject {
public:
    virtual ~EditedObject() = default;

    // A new object of the kind, made by the host's class descriptor; whoever
    // references it (a scene) keeps it alive.
    static ReferenceTarget* createObject(ObjectKind kind);
    // The editor's view of a shader object the host holds; null when `target`
    // is not one. The view does not own the object.
    static std::unique_ptr<EditedObject> of(ReferenceTarget* target);

    virtual ObjectKind kind() const = 0;
    virtual const char* className() const = 0;
    virtual ReferenceTarget* target() = 0;
    virtual ShaderMtlInterface& shader() = 0;
    virtual IParamBlock2* mainBlock() = 0;
    virtual IParamBlock2* tweakBlock() = 0;

    // What `zosl info` prints of the object.
    virtual nlohmann::json describe() = 0;
    virtual bool lastLoadSucceeded() const = 0;
    virtual std::string resolvedShaderFile() const = 0;
    virtual const std::string& compiledObjectCode() const = 0;
    // Appends a line to the object's message log.
    virtual void reportMessage(const std::string& message) = 0;

    // The renderer's view: the texture map, or the material's native shading
    // (null when the material does not offer one).
    virtual Texmap* texmap() = 0;
    virtual ZephraUtils::ZephraRenderMtl* renderMaterial() = 0;
};

} // namespace zosl::edit
