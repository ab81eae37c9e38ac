/*
 * Builds the render scene the preview draws. One of two fixed JSON scenes is parsed: a sphere on a
 * checkered floor for a material, or a camera-filling emissive square for a texture. The material
 * slot named subject is then replaced by a wrapper around the edited object. The wrappers forward
 * the renderer's calls to the host object, calling the host's Update and RenderBegin at time 0
 * before a render and RenderEnd after it. Texture maps reach the renderer through
 * EditedTextureMap, which evaluates the host map with the renderer's shade context, or with
 * UVShadeContext for bare (u, v) lookups.
 */
#include "apps/zosl/edit/preview_scene.h"

#include "apps/zosl/edit/edited_object.h"
#include "apps/zosl/native_materials.h"

#include "platform/host/interval.h"
#include "platform/host/mtl.h"
#include "platform/host/shadecontext.h"
#include "platform/host/texmap.h"
#include "platform/renderer/context.h"
#include "platform/renderer/scene_loader.h"

namespace zosl::edit {

namespace {

using ZephraUtils::FrameData;
using ZephraUtils::ZephraRenderMtl;

// The camera sees the sphere from a little above; the light is large and to
// one side so the highlight and the shadow both show on 256 pixels.
constexpr const char* kMaterialScene = R"({
  "camera": {"position": [0, 1.6, 4.6], "target": [0, 0.85, 0], "fov": 30, "resolution": [256, 256]},
  "materials": {
    "floor": {"class": "diffuse",
              "color": {"map": "checker", "color1": [0.7, 0.7, 0.68], "color2": [0.25, 0.25, 0.27], "tiling": [16, 16]}},
    "subject": {"class": "diffuse"}
  },
  "objects": [
    {"name": "floor", "shape": "plane", "center": [0, 0, 0], "normal": [0, 1, 0], "size": 16, "material": "floor"},
    {"name": "subject", "shape": "sphere", "center": [0, 1, 0], "radius": 1, "material": "subject"}
  ],
  "lights": [
    {"type": "rect", "center": [-2.5, 4.5, 3], "edge_u": [2, 0, 0], "edge_v": [0, 0, 2], "color": [1, 0.96, 0.9], "intensity": 10}
  ],
  "environment": {"color": [0.6, 0.7, 0.85], "intensity": 0.4},
  "render": {"spp": 1, "max_depth": 4, "threads": 0, "seed": 0, "tile_size": 16, "clamp": 4}
})";

// A square facing the camera and exactly filling its view (tan(fov/2) = 1/3
// at distance 3 for a half edge of 1), so the picture is the texture's (u, v).
constexpr const char* kTextureScene = R"({
  "camera": {"position": [0, 0, 3], "target": [0, 0, 0], "fov": 36.8699, "resolution": [256, 256]},
  "materials": {"subject": {"class": "light"}},
  "objects": [
    {"name": "subject", "shape": "plane", "center": [0, 0, 0], "normal": [0, 0, 1], "size": 2, "material": "subject"}
  ],
  "render": {"spp": 1, "max_depth": 1, "threads": 0, "seed": 0, "tile_size": 16}
})";

// What a texture map sees when it is looked up at bare coordinates.
class UVShadeContext final : public ShadeContext {
public:
    UVShadeContext(float u, float v) : uvw_(u, v, 0.0f) {}
    // Only UVW is overridden: the channel argument is ignored and w is always 0, and every other
    // query keeps ShadeContext's own behaviour.
    Point3 UVW(int) override { return uvw_; }

private:
    Point3 uvw_;
};

// The edited texture as the renderer's native materials take a map.
class EditedTextureMap final : public render::TextureMap {
public:
    explicit EditedTextureMap(Texmap* map) : map_(map) {}
    render::Color eval(const ZephraUtils::ZephraContext& rc) const override {
        // getShadeContext is not const, hence the cast; without a host shade context the base
        // class's evaluation is used.
        ShadeContext* sc = const_cast<ZephraUtils::ZephraContext&>(rc).getShadeContext();
        if (!sc)
            return TextureMap::eval(rc);
        const AColor c = map_->EvalColor(*sc);
        // The map's alpha is dropped.
        return {c.r, c.g, c.b};
    }
    render::Color evalUV(float u, float v) const override {
        // A lookup with no hit behind it gets a context that carries only the coordinates.
        UVShadeContext sc(u, v);
        const AColor c = map_->EvalColor(sc);
        return {c.r, c.g, c.b};
    }

private:
    Texmap* map_;
};

// Material settings with every value at its default except the colour.
class ColourOnlyParams final : public render::MaterialParams {
public:
    explicit ColourOnlyParams(render::ColorInput colour) : colour_(std::move(colour)) {}
    // Every getter hands back the default it is given and fail discards errors, so the material is
    // built with its own defaults.
    float number(std::string_view, float def) override { return def; }
    int integer(std::string_view, int def) override { return def; }
    bool boolean(std::string_view, bool def) override { return def; }
    render::Color color(std::string_view, render::Color def) override { return def; }
    render::ColorInput colorInput(std::string_view key, render::Color def) override {
        // Only the key color gets the supplied input; any other colour input is its default with
        // no map.
        return key == "color" ? colour_ : render::ColorInput{def, nullptr};
    }
    std::string string(std::string_view, std::string_view def) override { return std::string(def); }
    void fail(std::string_view, std::string_view) override {}

private:
    render::ColorInput colour_;
};

// Brings a host object up to date for a render at time 0, as host renderers do.
void beginHostRender(ReferenceTarget* target) {
    // FOREVER is passed as the starting validity; the interval Update narrows is not used
    // afterwards.
    Interval valid = FOREVER;
    // Objects that are not MtlBase are left alone.
    if (auto* base = dynamic_cast<MtlBase*>(target)) {
        base->Update(0, valid);
        base->RenderBegin(0);
    }
}

void endHostRender(ReferenceTarget* target) {
    if (auto* base = dynamic_cast<MtlBase*>(target))
        base->RenderEnd(0);
}

// The texture shown unlit: a glowing square whose colour is the map's, so the
// preview's pixels are the texture's colours.
class TexturePreviewMaterial final : public ZephraRenderMtl {
public:
    explicit TexturePreviewMaterial(EditedObject& object) : object_(object) {
        // A white base colour with the edited map on the color input, so the glow's colour comes
        // from the map.
        ColourOnlyParams params({render::Color(1.0f), std::make_shared<EditedTextureMap>(object.texmap())});
        glow_ = std::make_unique<app::LightMaterial>(params);
    }
    void renderBegin(FrameData* fd) override {
        // The host object is prepared before the glow material, and renderEnd releases them in the
        // opposite order.
        beginHostRender(object_.target());
        glow_->renderBegin(fd);
    }
    void renderEnd(FrameData* fd) override {
        glow_->renderEnd(fd);
        endHostRender(object_.target());
    }
    void frameBegin(FrameData* fd) override { glow_->frameBegin(fd); }
    void frameEnd() override { glow_->frameEnd(); }
    ZephraUtils::BSDFSampler* getBSDF(ZephraUtils::ZephraContext& rc, int flags) override {
        return glow_->getBSDF(rc, flags);
    }
    void releaseBSDF(ZephraUtils::ZephraContext& rc, ZephraUtils::BSDFSampler* bsdf) override {
        glow_->releaseBSDF(rc, bsdf);
    }

private:
    EditedObject& object_;
    std::unique_ptr<app::LightMaterial> glow_;
};

// The edited material, shaded natively; a material that offers no native
// shading leaves its sphere clear.
class MaterialPreview final : public ZephraRenderMtl {
public:
    explicit MaterialPreview(EditedObject& object) : object_(object) {}
    void renderBegin(FrameData* fd) override {
        beginHostRender(object_.target());
        // The native shading is fetched again at each render start, after the host update, and may
        // be null.
        native_ = object_.renderMaterial();
        if (native_)
            native_->renderBegin(fd);
    }
    void renderEnd(FrameData* fd) override {
        if (native_)
            native_->renderEnd(fd);
        endHostRender(object_.target());
    }
    void frameBegin(FrameData* fd) override {
        if (native_)
            native_->frameBegin(fd);
    }
    void frameEnd() override {
        if (native_)
            native_->frameEnd();
    }
    ZephraUtils::BSDFSampler* getBSDF(ZephraUtils::ZephraContext& rc, int flags) override {
        // Returning no BSDF when there is no native material is what leaves the sphere clear.
        return native_ ? native_->getBSDF(rc, flags) : nullptr;
    }
    void releaseBSDF(ZephraUtils::ZephraContext& rc, ZephraUtils::BSDFSampler* bsdf) override {
        if (native_)
            native_->releaseBSDF(rc, bsdf);
    }
    void lightingBegin(ZephraUtils::ZephraContext& rc) override {
        if (native_)
            native_->lightingBegin(rc);
    }
    ZephraUtils::ZephraVolume* getVolume(ZephraUtils::ZephraContext& rc) override {
        return native_ ? native_->getVolume(rc) : nullptr;
    }

private:
    EditedObject& object_;
    ZephraRenderMtl* native_ = nullptr;
};

// Registers the app's native material classes once per process, during static initialisation.
const bool nativeMaterialsRegistered = [] {
    app::registerNativeMaterials();
    return true;
}();

} // namespace

std::unique_ptr<render::Scene> makePreviewScene(EditedObject& object, std::string& error) {
    (void)nativeMaterialsRegistered;
    const bool texture = object.kind() == ObjectKind::Texture;
    // The scene text is parsed relative to the current directory under the name preview scene; on
    // failure error is filled and null returned.
    auto parsed = render::parseScene(texture ? kTextureScene : kMaterialScene, ".", "preview scene", error);
    if (!parsed)
        return nullptr;
    auto scene = std::make_unique<render::Scene>(std::move(*parsed));
    // Each slot named subject is replaced, so the class the JSON gives it only matters until this
    // point.
    for (render::MaterialSlot& slot : scene->materials)
        if (slot.name == "subject") {
            if (texture)
                slot.material = std::make_unique<TexturePreviewMaterial>(object);
            else
                slot.material = std::make_unique<MaterialPreview>(object);
        }
    return scene;
}

std::string previewNote(EditedObject& object) {
    // Only a material without native shading gets a note; textures and shaded materials get empty
    // text.
    if (object.kind() == ObjectKind::Material && !object.renderMaterial())
        return "the renderer cannot shade this material yet: the sphere stays clear";
    return {};
}

} // namespace zosl::edit
