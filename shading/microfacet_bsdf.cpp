/*
 * Shared setup and tracing for the half-vector microfacet models. setupMicrofacet runs the common
 * glossy setup, turns glossiness into lobe parameters through each model's glossinessToLobe, and
 * builds a stretched tangent frame from the anisotropy and its rotation. Traced directions come
 * from sampleLobe. Draws below the geometric normal are mirrored above it, so tracedPdf and
 * tracedValue give the density and value those rays actually carry.
 */
#include "shading/microfacet_bsdf.h"

#include "shading/model_common.h"
#include "shading/tangent_frame.h"
#include "shading/vec3.h"

#include "platform/renderer/plugin_interface.h"

#include <cmath>

namespace ZephraUtils {

namespace {

Matrix inverse(const Matrix& m) {
    double det = m.determinant();
    Matrix inv;
    // A singular matrix yields a default-constructed matrix.
    if (det == 0.0) return inv;
    float s = float(1.0 / det);
    // Rows of the inverse of a row-vector matrix: columns of the cofactors.
    Vector c0 = cross(m.rows[1], m.rows[2]) * s;
    Vector c1 = cross(m.rows[2], m.rows[0]) * s;
    Vector c2 = cross(m.rows[0], m.rows[1]) * s;
    inv.rows[0] = {c0.x, c1.x, c2.x};
    inv.rows[1] = {c0.y, c1.y, c2.y};
    inv.rows[2] = {c0.z, c1.z, c2.z};
    return inv;
}

// The anisotropy direction: from the material's texture space when it can
// answer, else the closure's own tangent.
Vector anisotropyDirection(const ClosureParams& params) {
    if (params.tangentSource) {
        ZephraContext& rc = *params.context;
        uint32_t saved = rc.rayFlags;
        // The query flag is set only around getTangentFrame, and the previous flags are restored
        // whether or not the query succeeds.
        rc.rayFlags |= RAY_TANGENT_QUERY;
        bool ok = false;
        Transform t = params.tangentSource->getTangentFrame(rc, ok);
        rc.rayFlags = saved;
        // The first row of the inverse tangent transform serves as the anisotropy direction.
        if (ok) return inverse(t.m).rows[0];
    }
    return params.tangent;
}

} // namespace

bool MicrofacetBSDF::setupMicrofacet(const ShadingModelPools& pools, const ClosureParams& params) {
    anisotropy_ = params.anisotropy;
    rotation_ = params.aniso_rotation;
    if (!setupCommon(pools, params)) return false;
    highlightParam_ = glossinessToLobe(highlightGlossiness_);
    // Anisotropy of magnitude 1 would divide by zero in buildFrame's stretch, 1 / (1 - a) or 1 /
    // (1 + a). Instead the lobe parameters become -1 and the frame is built isotropic.
    if (std::fabs(anisotropy_) > 0.999999f) {
        highlightParam_ = reflectionParam_ = -1.0f;
        anisotropy_ = 0.0f;
    } else {
        reflectionParam_ = glossinessToLobe(reflectionGlossiness_);
    }
    buildFrame(params);
    return true;
}

void MicrofacetBSDF::buildFrame(const ClosureParams& params) {
    const Vector& n = n_;
    Vector u, v;
    if (std::fabs(anisotropy_) < 1e-6f) {
        u = tangentFromAxis(n);
        v = cross(n, u);
    } else {
        Vector w = anisotropyDirection(params);
        // u is perpendicular to both the anisotropy direction and the normal, and v completes the
        // frame.
        u = normalizeOrKeep(cross(w, n));
        v = normalizeOrKeep(cross(n, u));
    }
    if (std::fabs(rotation_) > 1e-6f) {
        float s = std::sin(rotation_), c = std::cos(rotation_);
        Vector ru = u * c - v * s, rv = v * c + u * s;
        u = ru;
        v = rv;
    }
    // Parallel or zero u and v, as from an anisotropy direction along the normal, fall back to the
    // isotropic frame.
    if (cross(u, v).lengthSqr() < 1e-6f) {
        u = tangentFromAxis(n);
        v = cross(n, u);
    }
    float a = anisotropy_;
    // The two scales multiply to 1: a = 0.5 doubles u and halves v, and a = -0.5 halves u and
    // doubles v.
    if (a > 0.0f) {
        float k = 1.0f / (1.0f - a);
        u = u * k;
        v = v / k;
    } else {
        float k = 1.0f / (1.0f + a);
        u = u / k;
        v = v * k;
    }
    frame_.set(u, v, n);
}

float MicrofacetBSDF::highlight(const ZephraContext& rc, const Vector& l, float pL) {
    float value = 0.0f;
    float p = evalLobe(l, rc.rayDir, value);
    // Half the lobe value, weighted by the power heuristic of the lobe's probability against pL.
    return 0.5f * value * powerHeuristic(p, pL);
}

ZephraContext* MicrofacetBSDF::spawnReflection(const ZephraContext& rc, int flags) {
    ZephraContext* nrc = rc.newSpawnContext(SPAWN_SAMPLED, reflectColor_, flags, n_);
    if (nrc) nrc->setRay(rc.p, n_, 0.0, 1e18);
    return nrc;
}

float MicrofacetBSDF::tracedPdf(const Vector& l, const Vector& v) {
    if (dot(l, ng_) < 0.0f) return 0.0f;
    float direct = lobePdf(l, v);
    // A probability at or above SPECULAR_PROBABILITY marks a specular draw and is not summed with
    // its mirror image.
    if (direct >= SPECULAR_PROBABILITY) return direct;
    return direct + lobePdf(l - ng_ * (2.0f * dot(l, ng_)), v);
}

bool MicrofacetBSDF::sampleDirection(const ZephraContext& rc, ZephraContext& nrc, float uc, Vector& dir) {
    float u2 = getDMCParam(nrc, 1);
    float pdf = 0.0f, weight = 1.0f;
    dir = sampleLobe(uc, u2, rc.rayDir, pdf, weight);
    // A facet turned away from the viewer cannot reflect toward it.
    if (!(pdf > 0.0f)) return false;
    // Draws below the geometric normal are mirrored above it, which is why tracedPdf adds the
    // mirror image's density.
    if (dot(dir, ng_) < 0.0f) dir = dir - ng_ * (2.0f * dot(dir, ng_));
    // For non-specular draws, the probability and weight from sampleLobe are replaced by those of
    // the mirrored distribution.
    if (pdf < SPECULAR_PROBABILITY) {
        pdf = tracedPdf(dir, rc.rayDir);
        if (!(pdf > 0.0f)) return false;
        weight = tracedValue(dir, rc.rayDir) / pdf;
    }
    nrc.sampleProbability = pdf;
    nrc.rayWeight *= weight;
    return true;
}

} // namespace ZephraUtils
