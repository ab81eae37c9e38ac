#pragma once
// Small materials written against the sampler operations, so the renderer can
// be tested without the shading models.
#include "platform/renderer/brdf_sampler.h"
#include "platform/renderer/bsdf_sampler.h"
#include "platform/renderer/context.h"
#include "platform/renderer/lighting_engine.h"
#include "platform/renderer/render_mtl.h"

#include <algorithm>
#include <cmath>

namespace testmtl {

using ZephraUtils::BRDFSampler;
using ZephraUtils::BSDFSampler;
using ZephraUtils::Color;
using ZephraUtils::EVAL_DIFFUSE;
using ZephraUtils::Vector;
using ZephraUtils::ZephraContext;
using ZephraUtils::ZephraRenderMtl;

// Lambert reflection: direct light through evaluate (with the power heuristic
// against its cosine density) and indirect light from the lighting engine.
class Lambert final : public ZephraRenderMtl, public BRDFSampler, public BSDFSampler {
public:
    explicit Lambert(Color c) : color(c) {}
    Color color;

    BSDFSampler* getBSDF(ZephraContext&, int) override { return this; }
    BRDFSampler* getSideBRDF(int) override { return this; }

    Color getLightResponse(Color& light) override {
        light = Color();
        return {};
    }
    Color evaluate(const ZephraContext& rc, const Vector& dir, Color& light, Color& orig, float pL,
                   int flags) override {
        Color reply;
        if (flags & EVAL_DIFFUSE) {
            float c = std::max(0.0f, ZephraUtils::dot(rc.normal, dir));
            float f = 2 * c;
            f = f * pL * pL / (f * f + pL * pL);
            reply = color * light * (0.5f * f);
        }
        light = orig = Color();
        return reply;
    }
    void traceForward(ZephraContext& rc, int doDiffuse) override {
        rc.result.transparency = rc.result.alphaTransparency = Color();
        rc.result.alpha = Color(1.0f);
        rc.result.color = doDiffuse && rc.lightingEngine ? color * rc.lightingEngine->getDiffuseLighting(rc) : Color();
    }
};

// Lets a share of the light through, untinted, and shows nothing itself.
class Veil final : public ZephraRenderMtl, public BRDFSampler, public BSDFSampler {
public:
    explicit Veil(float t) : t_(t) {}

    BSDFSampler* getBSDF(ZephraContext&, int) override { return this; }
    BRDFSampler* getSideBRDF(int) override { return this; }
    Color getTransparencyColor(const ZephraContext&) override { return Color(t_); }
    Color getLightResponse(Color& light) override {
        light *= t_;
        return {};
    }

private:
    float t_;
};

} // namespace testmtl
