/*
 * Implements the Phong lobe. setupModel takes a model from the calling thread's pool, returns
 * without effect when there is none, fills it and appends it to the list as KIND_PHONG. Setup
 * turns both glossinesses into exponents and fixes the mirror direction r_, on which the
 * highlight, the sampling frame and the density are all centred. Sampled directions below the
 * surface are turned half a turn about r_, and tracedPdf counts the directions that this folding
 * reaches twice.
 */
#include "shading/phong_bsdf.h"

#include "shading/glossiness.h"
#include "shading/model_common.h"
#include "shading/shading_model_pools.h"

#include <cmath>
#include <numbers>

namespace ZephraUtils {

namespace {
// Half a turn about R: the lobe direction on the other side of R.
Vector turnAbout(const Vector& l, const Vector& r) { return -l + r * (2.0f * dot(l, r)); }
} // namespace

void PhongBSDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, const Color& weight) {
    auto* model = pools.acquire<PhongBSDF>(*params.context);
    if (!model) return;
    model->setup(pools, params);
    params.list->append(KIND_PHONG, model, params, weight);
}

void PhongBSDF::setup(const ShadingModelPools& pools, const ClosureParams& params) {
    ZephraContext& rc = *params.context;
    // Keeps the closure's normal in the context until setup returns, including the early return
    // when setupCommon fails.
    NormalOverride swap(rc, params.normal);
    if (!setupCommon(pools, params)) return;
    highlightParam_ = phongExponent(highlightGlossiness_);
    reflectionParam_ = phongExponent(reflectionGlossiness_);
    r_ = reflect(rc.rayDir, n_);
    // When the incoming ray and r_ lie on opposite sides of the geometric surface (one factor
    // positive, one negative), the shading-normal reflection would leave through the wrong side,
    // so r_ is rebuilt about ng_.
    if (-dotd(rc.rayDir, ng_) * dotd(r_, ng_) < 0.0) r_ = reflect(rc.rayDir, ng_);
}

float PhongBSDF::lobePdf(const Vector& l) const {
    float e = reflectionParam_;
    return std::pow(std::max(0.0f, dot(r_, l)), e) * (1.0f + e);
}

float PhongBSDF::highlight(const ZephraContext&, const Vector& l, float pL) {
    float e = highlightParam_;
    float s = std::pow(std::max(0.0f, dot(r_, l)), e) * (1.0f + e);
    s *= softenFactor(l);
    s *= powerHeuristic(s, pL);
    return 0.5f * s;
}

ZephraContext* PhongBSDF::spawnReflection(const ZephraContext& rc, int flags) {
    ZephraContext* nrc = rc.newSpawnContext(SPAWN_PHONG, reflectColor_, flags, r_);
    frame_ = TangentFrame::around(r_);
    if (nrc) nrc->setRay(rc.p, r_, 0.0, 1e18);
    grazing_ = float(std::min(std::fabs(dotd(rc.rayDir, ng_)), double(softenEdge_)));
    return nrc;
}


bool PhongBSDF::sampleDirection(const ZephraContext&, ZephraContext& nrc, float uc, Vector& dir) {
    float e = reflectionParam_;
    float u2 = getDMCParam(nrc, 1);
    // Inverts the lobe's distribution; with exponent 0, cosTheta equals uc, which is uniform over
    // the hemisphere.
    float cosTheta = std::pow(uc, 1.0f / (e + 1.0f));
    float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    float phi = 2.0f * std::numbers::pi_v<float> * u2;
    dir = normalize(frame_.toWorld(std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta));
    if (dot(dir, n_) < 0.0f) dir = turnAbout(dir, r_);
    if (dot(dir, ng_) < 0.0f) dir = turnAbout(dir, r_);
    nrc.sampleProbability = tracedPdf(dir);
    // Where draws arrive twice, each carries half the lobe's value.
    if (reachedTwice(dir)) nrc.rayWeight *= 0.5f;
    return true;
}

bool PhongBSDF::reachedTwice(const Vector& l) const {
    return dot(l, n_) >= 0.0f && dot(turnAbout(l, r_), n_) < 0.0f;
}

float PhongBSDF::tracedPdf(const Vector& l) const {
    if (reachedTwice(l)) return 2.0f * lobePdf(l);
    if (dot(l, n_) < 0.0f && dot(turnAbout(l, r_), n_) >= 0.0f) return 0.0f;
    return lobePdf(l);
}

} // namespace ZephraUtils
