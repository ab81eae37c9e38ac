#pragma once
// The renderer's native materials (diffuse, glossy, mirror, glass, light),
// each a layered list of the shading models set up per shading point, and
// their registration by class name for scene files.
#include "platform/renderer/frame_data.h"
#include "platform/renderer/material_registry.h"
#include "platform/renderer/render_mtl.h"
#include "shading/fresnel.h"
#include "shading/shading_model_pools.h"

#include <memory>
#include <string>
#include <vector>

namespace zosl::app {

using ZephraUtils::BSDFSampler;
using ZephraUtils::ClosureParams;
using ZephraUtils::Color;
using ZephraUtils::GLSLBSDFList;
using ZephraUtils::ZephraContext;
using render::ColorInput;
using render::MaterialParams;

class NativeMaterial : public ZephraUtils::ZephraRenderMtl {
public:
    void renderBegin(ZephraUtils::FrameData* fd) override {
        int threads = fd && fd->sequenceData ? fd->sequenceData->threadCount : 1;
        perThread_.clear();
        for (int t = 0; t < threads; ++t) {
            perThread_.push_back(std::make_unique<ThreadPools>());
            for (Pools& side : perThread_.back()->sides)
                side.initPools(threads, -1);
        }
    }
    void renderEnd(ZephraUtils::FrameData*) override { perThread_.clear(); }

    BSDFSampler* getBSDF(ZephraContext& rc, int) override {
        Pools& pools = poolsFor(rc);
        GLSLBSDFList* list = pools.acquireList(rc);
        if (!list)
            return nullptr;
        ClosureParams p;
        p.context = &rc;
        p.list = list;
        p.normal = rc.normal;
        setup(rc, p, pools);
        return list;
    }
    void releaseBSDF(ZephraContext& rc, BSDFSampler* bsdf) override {
        poolsFor(rc).releaseList(rc, static_cast<GLSLBSDFList*>(bsdf));
    }

protected:
    using Pools = ZephraUtils::ShadingModelPools;
    // Appends this material's models for the point, taken from `pools`.
    virtual void setup(ZephraContext& rc, ClosureParams& p, Pools& pools) = 0;
    // Which of a thread's two sets of pools the point uses (glass keeps its inside apart).
    virtual int sideOf(const ZephraContext&) const { return 0; }

private:
    // Each render thread shades from pools of its own, on cache lines of
    // their own: the models write material-wide state in their pools (the
    // glass volume's index), and the pools' per-thread slots lie side by side.
    struct alignas(64) ThreadPools {
        Pools sides[2];
    };

    Pools& poolsFor(const ZephraContext& rc) {
        const int t = rc.threadIndex();
        if (t < 0 || size_t(t) >= perThread_.size())
            return unprepared_; // hands out nothing
        return perThread_[size_t(t)]->sides[sideOf(rc)];
    }

    std::vector<std::unique_ptr<ThreadPools>> perThread_;
    Pools unprepared_;
};

class DiffuseMaterial final : public NativeMaterial {
public:
    explicit DiffuseMaterial(MaterialParams& m)
        : color_(m.colorInput("color", Color(0.8f))), roughness_(m.number("roughness", 0.0f)) {
        if (roughness_ < 0)
            m.fail("roughness", "must not be negative");
    }

private:
    void setup(ZephraContext& rc, ClosureParams& p, Pools& pools) override {
        p.color = color_.at(rc);
        ZephraUtils::MyDiffuseBRDF::setupModel(pools, p, roughness_, p.color);
    }
    ColorInput color_;
    float roughness_;
};

// A glossy coat over an optional diffuse base, both added.
class GlossyMaterial final : public NativeMaterial {
public:
    explicit GlossyMaterial(MaterialParams& m)
        : color_(m.colorInput("color", Color(0.5f))), diffuse_(m.colorInput("diffuse", Color(0.0f))),
          glossiness_(m.number("glossiness", 0.8f)), anisotropy_(m.number("anisotropy", 0.0f)),
          rotation_(m.number("rotation", 0.0f)), subdivs_(m.integer("subdivs", 8)) {
        std::string model = m.string("model", "ggx");
        if (model == "ggx")
            model_ = Model::GGX;
        else if (model == "phong")
            model_ = Model::Phong;
        else if (model == "blinn")
            model_ = Model::Blinn;
        else if (model == "ward")
            model_ = Model::Ward;
        else if (model == "cooktorrance")
            model_ = Model::CookTorrance;
        else
            m.fail("model", "unknown glossy model '" + model + "' (known: ggx, phong, blinn, ward, cooktorrance)");
        if (glossiness_ < 0 || glossiness_ > 1)
            m.fail("glossiness", "must be between 0 and 1");
        if (anisotropy_ <= -1 || anisotropy_ >= 1)
            m.fail("anisotropy", "must be between -1 and 1 (exclusive)");
        if (subdivs_ < 1 || subdivs_ > 64)
            m.fail("subdivs", "must be between 1 and 64");
    }

private:
    enum class Model { GGX, Phong, Blinn, Ward, CookTorrance };

    void setup(ZephraContext& rc, ClosureParams& p, Pools& pools) override {
        if (diffuse_.map || !diffuse_.value.isBlack()) {
            p.color = diffuse_.at(rc);
            ZephraUtils::MyDiffuseBRDF::setupModel(pools, p, 0.0f, p.color);
        }
        p.color = color_.at(rc);
        p.highlight_glossiness = p.reflection_glossiness = glossiness_;
        p.anisotropy = anisotropy_;
        p.aniso_rotation = rotation_;
        p.subdivs = subdivs_;
        switch (model_) {
        case Model::GGX: ZephraUtils::GGXBSDF::setupModel(pools, p, p.color); break;
        case Model::Phong: ZephraUtils::PhongBSDF::setupModel(pools, p, p.color); break;
        case Model::Blinn: ZephraUtils::BlinnBSDF::setupModel(pools, p, p.color); break;
        case Model::Ward: ZephraUtils::WardBSDF::setupModel(pools, p, p.color); break;
        case Model::CookTorrance: ZephraUtils::CookTorranceBSDF::setupModel(pools, p, p.color); break;
        }
    }
    ColorInput color_, diffuse_;
    float glossiness_, anisotropy_, rotation_;
    int subdivs_;
    Model model_ = Model::GGX;
};

class MirrorMaterial final : public NativeMaterial {
public:
    explicit MirrorMaterial(MaterialParams& m) : color_(m.colorInput("color", Color(0.9f))) {}

private:
    void setup(ZephraContext& rc, ClosureParams& p, Pools& pools) override {
        p.color = color_.at(rc);
        ZephraUtils::MirrorBRDF::setupModel(pools, p, p.color);
    }
    ColorInput color_;
};

// Refraction weighted by the Fresnel transmittance, plus the Fresnel reflection.
class GlassMaterial final : public NativeMaterial {
public:
    explicit GlassMaterial(MaterialParams& m)
        : color_(m.colorInput("color", Color(1.0f))), ior_(m.number("ior", 1.5f)),
          glossiness_(m.number("glossiness", 1.0f)), subdivs_(m.integer("subdivs", 8)) {
        if (!(ior_ >= 1.0f && ior_ <= 4.0f))
            m.fail("ior", "must be between 1 and 4");
        if (glossiness_ < 0 || glossiness_ > 1)
            m.fail("glossiness", "must be between 0 and 1");
        if (subdivs_ < 1 || subdivs_ > 64)
            m.fail("subdivs", "must be between 1 and 64");
    }

private:
    // The glass model keeps the index of refraction in its pools' volume,
    // where the renderer reads it back for hits on the outside. Hits from the
    // inside set up the inverse index, so they take their models from pools
    // of their own and never change the outside's index.
    int sideOf(const ZephraContext& rc) const override { return rc.backSide ? 1 : 0; }

    void setup(ZephraContext& rc, ClosureParams& p, Pools& pools) override {
        p.color = color_.at(rc);
        p.reflection_glossiness = glossiness_;
        if (rc.backSide) {
            // Seen from inside, the ray goes from glass into air. The renderer
            // shades the inside through the front models, where a mirror layer
            // has nothing to show; all light leaves by refraction (or by total
            // internal reflection, which the glass model traces itself).
            ZephraUtils::GlossyGlassBRDF::setupModel(pools, p, glossiness_, 1.0f / ior_, subdivs_, p.color);
            return;
        }
        float f = ZephraUtils::fresnelDielectric(rc.rayDir, rc.normal, ior_);
        p.transparency = Color(f);
        ZephraUtils::GlossyGlassBRDF::setupModel(pools, p, glossiness_, ior_, subdivs_, p.color);
        p.color = Color(f);
        p.transparency = Color();
        ZephraUtils::MirrorBRDF::setupModel(pools, p, p.color);
    }
    ColorInput color_;
    float ior_, glossiness_;
    int subdivs_;
};

class LightMaterial final : public NativeMaterial {
public:
    explicit LightMaterial(MaterialParams& m)
        : color_(m.colorInput("color", Color(1.0f))), intensity_(m.number("intensity", 1.0f)),
          doubleSided_(m.boolean("double_sided", false)) {
        if (intensity_ < 0)
            m.fail("intensity", "must not be negative");
    }

private:
    void setup(ZephraContext& rc, ClosureParams& p, Pools& pools) override {
        p.color = color_.at(rc) * intensity_;
        p.double_sided = doubleSided_ ? 1 : 0;
        ZephraUtils::LightBSDF::setupModel(pools, p, 0, 1, p.color);
    }
    ColorInput color_;
    float intensity_;
    bool doubleSided_;
};

template <class T>
render::MaterialFactory nativeFactory() {
    return [](MaterialParams& m) -> std::unique_ptr<ZephraUtils::ZephraRenderMtl> { return std::make_unique<T>(m); };
}

inline void registerNativeMaterials() {
    render::registerMaterialClass("diffuse", nativeFactory<DiffuseMaterial>());
    render::registerMaterialClass("glossy", nativeFactory<GlossyMaterial>());
    render::registerMaterialClass("mirror", nativeFactory<MirrorMaterial>());
    render::registerMaterialClass("glass", nativeFactory<GlassMaterial>());
    render::registerMaterialClass("light", nativeFactory<LightMaterial>());
}

} // namespace zosl::app
