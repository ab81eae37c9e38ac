/*
 * Traces camera paths through the scene and serves as the lighting engine that materials call back
 * into. samplePixel seeds a per-pixel, per-sample random sequence and traces the camera ray.
 * traceRay intersects, and shadeHit then lets the material shade. Shading calls evalLight for
 * direct light and getDiffuseLighting for one cosine-sampled bounce, and each of these traces
 * further rays through traceRay. Transparent surfaces continue the same ray, shadow rays are
 * filtered through surfaces by transmission, and contexts for these come from a pool in the
 * ThreadState reached through the context.
 */
#include "platform/renderer/path_tracer.h"

#include "platform/renderer/brdf_sampler.h"
#include "platform/renderer/bsdf_sampler.h"
#include "platform/renderer/render_mtl.h"
#include "platform/renderer/sample_stream.h"
#include "platform/renderer/texture_map.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zosl::render {

using namespace ZephraUtils;

namespace {

// Limits both the layers a transparent ray continues through and the surfaces a shadow ray is
// filtered through.
constexpr int maxTransparentSurfaces = 16;
constexpr float pi = std::numbers::pi_v<float>;

// Power heuristic for a direction drawn with density p that another strategy
// draws with density q.
float powerWeight(float p, float q) {
    // Very large densities keep full weight without being squared; otherwise equal densities such
    // as p 2 and q 2 give 0.5.
    if (p >= 1e17f)
        return 1.0f;
    float p2 = p * p, q2 = q * q;
    return p2 + q2 > 0 ? p2 / (p2 + q2) : 0.0f;
}

// Cosine-distributed direction around the unit vector n.
Vector cosineDirection(const Vector& n, float u1, float u2, float& cosTheta) {
    // The helper axis is chosen far from n, so the cross product cannot vanish.
    Vector a = std::fabs(n.x) > 0.5f ? Vector{0, 1, 0} : Vector{1, 0, 0};
    Vector t = normalize(cross(a, n)), b = cross(n, t);
    float r = std::sqrt(u1), phi = 2 * pi * u2;
    // With r = sqrt(u1) the cosine is sqrt(1 - u1), which gives a density of cosTheta / pi per
    // steradian.
    cosTheta = std::sqrt(std::max(0.0f, 1 - u1));
    return normalize(t * (r * std::cos(phi)) + b * (r * std::sin(phi)) + n * cosTheta);
}

} // namespace

PathTracer::PathTracer(const Scene& scene, const SceneGeometry& geometry, const Lights& lights,
                       const Camera& camera, const FrameData& frame)
    : scene_(scene), geometry_(geometry), lights_(lights), camera_(camera), frame_(frame),
      seed_(mixBits(scene.options.seed + 1)) {}

ThreadState& PathTracer::stateOf(const ZephraContext& rc) {
    return *static_cast<ThreadState*>(rc.threadData->renderer);
}

void PathTracer::samplePixel(ThreadState& ts, int x, int y, int sampleIndex, Color& color, float& alpha) {
    RenderContext& rc = ts.camera;
    rc.lightingEngine = this;
    rc.init(&frame_, &ts.data);
    rc.sequence = this;
    // The seed depends only on the scene seed, the pixel index y x width + x, and the sample
    // index.
    rc.sampleSeed = hashCombine(hashCombine(seed_, uint64_t(y) * uint64_t(camera_.width()) + uint64_t(x)),
                                uint64_t(sampleIndex));
    float jx = rc.nextRandom(), jy = rc.nextRandom();
    Vector dir, dDdx, dDdy;
    camera_.generate(float(x) + jx, float(y) + jy, dir, dDdx, dDdy);
    rc.setRay(VectorD(camera_.position()), dir, 0.0, 1e18);
    rc.dDdx = dDdx;
    rc.dDdy = dDdy;
    rc.rayFlags = RAY_CAMERA;
    rc.sampleProbability = SPECULAR_PROBABILITY;
    rc.shadingKey = uint32_t(y * camera_.width() + x);
    // The channel writer is reset and attached only when the scene asks for extra channels.
    if (!scene_.options.channels.empty()) {
        ts.channels.reset();
        rc.channelWriter = &ts.channels;
    }
    traceRay(rc, 1);
    color = rc.result.color;
    alpha = rc.result.alpha.average();
}

int PathTracer::traceRay(ZephraContext& rc, int shade) {
    ThreadState& ts = stateOf(rc);
    ++ts.rays;
    rc.result = RayResult{};
    // Past the maximum depth the ray returns without intersecting, with zero transparency.
    if (rc.rayDepth > rc.settings().maxDepth) {
        rc.result.transparency = Color();
        return 0;
    }
    // pathWeight is the product of the ray weights from the camera down, and Russian roulette in
    // shadeHit reads it.
    if (rc.parent)
        rc.pathWeight = rc.parent->pathWeight * rc.rayWeight;
    // tMin is offset by SceneGeometry's epsilon at the origin, so the ray does not hit the surface
    // it leaves.
    Hit hit = geometry_.intersect(rc.origin, rc.rayDir, rc.tMin + SceneGeometry::epsilon(rc.origin), rc.tMax);
    if (!hit.found()) {
        if (shade)
            computeEnvironment(rc);
        return 0;
    }
    geometry_.describe(hit, rc);
    // With shade 0 the hit is only described into the context, without material shading.
    if (!shade)
        return 1;
    shadeHit(rc, hit);
    // Rare bright paths (light found through mirrors and glass after a diffuse
    // bounce) are limited when the scene asks for it: less noise, some bias.
    const float limit = rc.settings().clamp;
    // Only secondary rays are limited, never camera rays or layers behind transparency. For
    // example, a limit of 10 scales colour (20, 5, 1) to (10, 2.5, 0.5).
    if (limit > 0 && rc.rayDepth > 0 && rc.transparencyDepth == 0) {
        float m = rc.result.color.maxComponent();
        if (m > limit)
            rc.result.color *= limit / m;
    }
    return 1;
}

void PathTracer::shadeHit(ZephraContext& rc, const Hit& hit) {
    rc.result.transparency = Color();
    rc.result.alphaTransparency = Color();
    rc.result.alpha = Color(1.0f);
    // Hitting an area light returns its emission, weighted against the density with which light
    // sampling would have found the same point.
    int light = geometry_.lightOf(hit);
    if (light >= 0) {
        float pLight = 0;
        Color le = lights_.emitted(size_t(light), rc.rayDir, hit.t, pLight);
        rc.result.color = le * powerWeight(rc.sampleProbability, pLight);
        return;
    }
    // Russian roulette on weak paths; survivors carry the lost share.
    float scale = 1.0f;
    const RenderSettings& s = rc.settings();
    if (rc.rayDepth >= s.russianRouletteDepth) {
        // The survival probability is the path's strongest weight component, kept within 0.05 to
        // 1. For example, q 0.25 survives a quarter of the time and is scaled by 4.
        float q = std::clamp(rc.pathWeight.maxComponent(), 0.05f, 1.0f);
        if (q < 1.0f) {
            // A terminated path keeps the opaque black result set above.
            if (rc.nextRandom() >= q)
                return;
            scale = 1.0f / q;
        }
    }
    if (!rc.material)
        return;
    rc.lightingEngine = this;
    rc.material->shade(rc, 0);

    Color t = rc.result.transparency;
    // Transparency continues from the hit point behind the surface, using the ray length that is
    // left beyond the hit.
    if (!t.isBlack() && rc.transparencyDepth < maxTransparentSurfaces) {
        // Go on behind the surface along the same ray.
        if (ZephraContext* nrc = rc.newSameContext()) {
            nrc->transparencyDepth = rc.transparencyDepth + 1;
            nrc->setRay(rc.p, rc.rayDir, 0.0, std::max(0.0, rc.tMax - hit.t));
            nrc->rayWeight = t;
            traceRay(*nrc, 1);
            rc.result.color += t * nrc->result.color;
            rc.result.alpha += t * nrc->result.alpha;
            nrc->releaseContext();
        }
    }
    // The roulette scale is applied after the transparent layers are added, so it covers them too.
    rc.result.color *= scale;
}

void PathTracer::computeEnvironment(ZephraContext& rc) {
    rc.result = RayResult{};
    rc.result.transparency = Color();
    rc.result.alphaTransparency = Color();
    if (rc.environmentOverride) {
        rc.result.color = *rc.environmentOverride;
        return;
    }
    const EnvironmentDesc& env = scene_.environment;
    if (env.image) {
        const Vector& d = rc.rayDir;
        // Latitude-longitude mapping: direction -z maps to u 0.5, and y from -1 to 1 maps to v
        // from 0 to 1.
        float u = 0.5f + std::atan2(d.x, -d.z) / (2 * pi);
        float v = 0.5f + std::asin(std::clamp(d.y, -1.0f, 1.0f)) / pi;
        rc.result.color = env.image->evalUV(u, v) * env.intensity;
    } else {
        rc.result.color = env.color * env.intensity;
    }
}

Color PathTracer::evalLight(const ZephraContext& rc, BRDFSampler& brdf, int flags) {
    Color sum;
    for (size_t i = 0; i < lights_.size(); ++i) {
        float u1 = rc.nextRandom(), u2 = rc.nextRandom();
        LightSample ls;
        if (!lights_.sample(i, rc.p, u1, u2, ls))
            continue;
        Color light = ls.light, orig = ls.light;
        Color reply = brdf.evaluate(rc, ls.dir, light, orig, ls.probability, flags);
        brdf.lightFinished(int(i));
        // A shadow ray is traced only when the BSDF reply is positive, so lights the reply ignores
        // cost no ray.
        if (reply.maxComponent() <= 0.0f)
            continue;
        Color through = transmission(rc, ls.dir, ls.distance);
        sum += reply * through;
    }
    return sum;
}

Color PathTracer::transmission(const ZephraContext& rc, const Vector& dir, double distance) {
    ThreadState& ts = stateOf(rc);
    Color through(1.0f);
    VectorD org = rc.p;
    double remaining = distance;
    // Each surface between the point and the light filters what is left, and the walk steps
    // forward from that surface's hit point. Going past maxTransparentSurfaces surfaces blocks the
    // light.
    for (int k = 0; k < maxTransparentSurfaces; ++k) {
        double eps = SceneGeometry::epsilon(org);
        ++ts.rays;
        Hit hit = geometry_.intersect(org, dir, eps, remaining - eps);
        if (!hit.found())
            return through;
        // Another emitter in the way blocks the shadow ray.
        if (geometry_.lightOf(hit) >= 0)
            return {};
        ZephraContext* src = acquireContext(rc);
        if (!src)
            return {};
        src->initSpawnContext(rc, SPAWN_SPECULAR, through, RAY_SHADOW | RAY_NO_CHANNELS, dir);
        src->setRay(org, dir, 0.0, remaining);
        geometry_.describe(hit, *src);
        ZephraRenderMtl* mtl = src->material;
        BSDFSampler* bsdf = mtl ? mtl->getBSDF(*src, 0) : nullptr;
        if (bsdf) {
            // A side without a model lets light pass, as it shows nothing either.
            int side = src->backSide && !bsdf->getVolume(*src) ? 1 : 0;
            if (BRDFSampler* brdf = bsdf->getSideBRDF(side)) {
                Color light = through;
                brdf->getLightResponse(light);
                through = light;
            }
            mtl->releaseBSDF(*src, bsdf);
        } else if (!mtl) {
            through = Color();
        }
        org = src->p;
        remaining -= hit.t;
        releaseContext(src);
        // Light dimmed below 1e-6 counts as fully blocked.
        if (through.maxComponent() <= 1e-6f)
            return {};
    }
    return {};
}

ZephraContext* PathTracer::acquireContext(const ZephraContext& from) {
    ThreadState& ts = stateOf(from);
    if (!ts.free.empty()) {
        RenderContext* rc = ts.free.back();
        ts.free.pop_back();
        return rc;
    }
    // Allocation stops at maxContextsPerThread, and callers treat null as no light or no bounce.
    if (ts.contexts.size() >= maxContextsPerThread)
        return nullptr;
    ts.contexts.push_back(std::make_unique<PooledContext>());
    return &ts.contexts.back()->context;
}

void PathTracer::releaseContext(ZephraContext* rc) {
    // Released contexts go back to the free list of the thread state they belong to, to be reused.
    if (rc)
        stateOf(*rc).free.push_back(static_cast<RenderContext*>(rc));
}

Color PathTracer::getDiffuseLighting(const ZephraContext& rc) {
    // The result is cached per context, so repeated lookups at one shading point trace only one
    // ray.
    if (rc.diffuseLightingValid)
        return rc.diffuseLighting;
    rc.diffuseLightingValid = 1;
    rc.diffuseLighting = Color();
    if (rc.rayDepth >= rc.settings().maxDepth)
        return {};
    Vector n = rc.currentBRDF ? normalize(rc.currentBRDF->getDiffuseNormal(rc)) : rc.normal;
    float cosTheta = 0;
    float u1 = rc.nextRandom(), u2 = rc.nextRandom();
    Vector d = cosineDirection(n, u1, u2, cosTheta);
    // Directions below the geometric surface are dropped.
    if (dot(d, rc.gnormal) <= 0.0f || cosTheta <= 0.0f)
        return {};
    // The ray's weight only steers Russian roulette: roughly the diffuse albedo.
    Color albedo(1.0f);
    if (rc.currentBRDF) {
        Color white(1.0f);
        Color response = clamp(rc.currentBRDF->getDiffuseResponse(white), 0.0f, 1.0f);
        if (!response.isBlack())
            albedo = response;
    }
    ZephraContext* nrc = rc.newSpawnContext(SPAWN_SAMPLED, albedo, RAY_GI | RAY_NO_CHANNELS, d);
    if (!nrc)
        return {};
    // Density times 2 pi, that is cosTheta / pi x 2 pi.
    nrc->sampleProbability = 2.0f * cosTheta;
    const RenderSettings& s = rc.settings();
    nrc->setRay(rc.p, d, 0.0, s.diffuseRayDistanceOn ? s.diffuseRayDistance : 1e18);
    traceRay(*nrc, 1);
    rc.diffuseLighting = nrc->result.color;
    nrc->releaseContext();
    return rc.diffuseLighting;
}

// Lights are always sampled alongside the materials' own directions, so replies need weighting for
// multiple importance sampling.
int PathTracer::getLightSampling(const ZephraContext&) { return 1; }

} // namespace zosl::render
