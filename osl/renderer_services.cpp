/*
 * Answers the shading system's questions about the scene during an execution. Camera matrices come
 * from the active execution's state, which ExecutionState::setCamera fills with the renderer's
 * camera shifted into shader world space. Texture lookups resolve a name to a map through the
 * active execution's texture bindings and evaluate that map at (s, t) against the renderer's shade
 * context. Environment and trace calls spawn a renderer context aimed along the ray and release it
 * after use. MaxRendererService, a single instance, widens texture lookups to work outside a
 * render through a host shade context stored in the globals.
 */
#include "osl/renderer_services.h"

#include <cmath>

#include "osl/texture_bindings.h"
#include "osl/texture_sampler.h"
#include "platform/host/texmap.h"
#include "platform/renderer/render_sequence.h"
#include "platform/renderer/zephra_interface.h"
#include "shadinglang/runtime/shaderglobals.h"
#include "uvw/uvw_adjustable.h"

using namespace ZephraUtils;

namespace {

// Built once, so each incoming name is compared against an existing ustring rather than a string
// made on every call.
const OIIO::ustring kCamera("camera");
const OIIO::ustring kChannels("channels");
const OIIO::ustring kType("type");
const OIIO::ustring kTextureFormat("textureformat");
const OIIO::ustring kPlainTexture("Plain Texture");

// The renderer's context of the point being shaded, or null outside a render.
ZephraContext* renderContextOf(OSL::ShaderGlobals* sg) {
    // The renderer keeps its context in renderstate; null globals or a null renderstate both mean
    // no render.
    return sg ? static_cast<ZephraContext*>(sg->renderstate) : nullptr;
}

// The renderer context as a host shade context, when it is one.
ZephraInterface* rendererShadeContext(ZephraContext* rc) {
    ShadeContext* sc = rc ? rc->getShadeContext() : nullptr;
    return sc ? ZephraInterface::fromShadeContext(*sc) : nullptr;
}

Vector toVector(const OSL::Vec3& v) { return {v.x, v.y, v.z}; }

// The rotation fills the upper 3x3 and the offset goes in row 3, the row-vector layout OSL uses;
// the default-constructed matrix leaves column 3 as (0, 0, 0, 1).
OSL::Matrix44 matrixFrom(const TransformD& t) {
    OSL::Matrix44 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = t.m.rows[r][c];
    m[3][0] = float(t.offs.x);
    m[3][1] = float(t.offs.y);
    m[3][2] = float(t.offs.z);
    return m;
}

// A spawned context's ray: origin, direction and their differentials.
void aimSpawn(ZephraContext& nrc, const ZephraContext& parent, const VectorD& origin, const Vector& dir,
              const OSL::Vec3& dRdx, const OSL::Vec3& dRdy, double minDist, double maxDist) {
    // The spawned ray copies the parent's inherited state, then takes its own origin, direction,
    // differentials and distance range.
    nrc.inherited = parent.inherited;
    nrc.rayDir2 = dir;
    nrc.origin = origin;
    nrc.dDdx = toVector(dRdx);
    nrc.dDdy = toVector(dRdy);
    nrc.tMin = minDist;
    nrc.tMax = maxDist;
}

} // namespace

OSL::Matrix44 ShaderTransform::toMatrix() {
    // resolve is a one-shot fill-in: it is cleared before it runs, so a later call (or a call made
    // from inside it) only reads the stored axes and translation.
    if (void (*pending)(ShaderTransform&) = resolve) {
        resolve = nullptr;
        pending(*this);
    }
    OSL::Matrix44 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = axes[r][c];
    for (int c = 0; c < 3; ++c)
        m[3][c] = translation[c];
    return m;
}

void ExecutionState::setCamera(const TransformD& w2c, const TransformD& c2w, const VectorD& o) {
    // World space as shaders see it is shifted by the origin offset: a shader
    // point p_s = p_r + o, so p_camera = (p_s - o) * R + t.
    TransformD shifted = w2c;
    const Matrix& r = w2c.m;
    // Each offset component subtracts o dotted with a column of R; for example, o = (1, 0, 0) with
    // identity R and zero offset gives offs = (-1, 0, 0), so the shader point (1, 0, 0) lands at
    // the camera's origin.
    shifted.offs.x -= o.x * r.rows[0].x + o.y * r.rows[1].x + o.z * r.rows[2].x;
    shifted.offs.y -= o.x * r.rows[0].y + o.y * r.rows[1].y + o.z * r.rows[2].y;
    shifted.offs.z -= o.x * r.rows[0].z + o.y * r.rows[1].z + o.z * r.rows[2].z;
    worldToCamera = matrixFrom(shifted);
    TransformD moved = c2w;
    // The inverse direction simply adds o, since a renderer point plus o is the shader point.
    moved.offs = c2w.offs + o;
    cameraToWorld = matrixFrom(moved);
}


// No texture system is handed to the base: texture calls are answered through bound maps instead.
ZephraRendererService::ZephraRendererService() : OSL::RendererServices(nullptr) {}

// Null when there is no active execution, when it has no bindings, or when the name is not bound.
Texmap* ZephraRendererService::boundMap(OSL::ustring name) {
    const ExecutionState* state = ActiveExecution::current();
    return state && state->bindings ? state->bindings->find(name) : nullptr;
}

// Only "camera" is known; any other name returns false. With no active execution the answer is the
// identity matrix, still reported as found.
bool ZephraRendererService::get_matrix(OSL::ShaderGlobals*, OSL::Matrix44& result, OSL::ustring from) {
    if (from != kCamera)
        return false;
    const ExecutionState* state = ActiveExecution::current();
    result = state ? state->cameraToWorld : OSL::Matrix44();
    return true;
}

// The time argument is ignored, so every time sample sees the same camera.
bool ZephraRendererService::get_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::ustring from, float) {
    return get_matrix(sg, result, from);
}

// xform is the ShaderTransform the globals point at; toMatrix may run its pending resolve first.
bool ZephraRendererService::get_matrix(OSL::ShaderGlobals*, OSL::Matrix44& result, OSL::TransformationPtr xform) {
    if (!xform)
        return false;
    // The globals' transforms live in the executing thread's slot, which is
    // that thread's to write.
    result = const_cast<ShaderTransform*>(static_cast<const ShaderTransform*>(xform))->toMatrix();
    return true;
}

bool ZephraRendererService::get_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::TransformationPtr xform,
                                       float) {
    return get_matrix(sg, result, xform);
}

// The inverse of "camera" is the world-to-camera matrix stored by setCamera, not a computed
// inverse.
bool ZephraRendererService::get_inverse_matrix(OSL::ShaderGlobals*, OSL::Matrix44& result, OSL::ustring to) {
    if (to != kCamera)
        return false;
    const ExecutionState* state = ActiveExecution::current();
    result = state ? state->worldToCamera : OSL::Matrix44();
    return true;
}

bool ZephraRendererService::get_inverse_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::ustring to,
                                               float) {
    return get_inverse_matrix(sg, result, to);
}

bool ZephraRendererService::get_inverse_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result,
                                               OSL::TransformationPtr xform) {
    // The inverse is computed by inverting whatever get_matrix produced, so a null xform fails the
    // same way.
    if (!get_matrix(sg, result, xform))
        return false;
    result.invert();
    return true;
}

bool ZephraRendererService::get_inverse_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result,
                                               OSL::TransformationPtr xform, float) {
    return get_inverse_matrix(sg, result, xform);
}

// One channel gets the RGB mean, two get the mean and alpha, three or four copy RGB(A); any other
// count returns false and writes nothing. For example, RGB (0.3, 0.6, 0.9) with third = 1/3 gives
// a mean of 0.6.
bool writeTextureChannels(const float rgba[4], int nchannels, float* result, float third) {
    const float mean = (rgba[0] + rgba[1] + rgba[2]) * third;
    switch (nchannels) {
    case 1:
        result[0] = mean;
        return true;
    case 2:
        result[0] = mean;
        result[1] = rgba[3];
        return true;
    case 3:
    case 4:
        for (int i = 0; i < nchannels; ++i)
            result[i] = rgba[i];
        return true;
    default:
        return false;
    }
}

// Both a bound map and a renderer shade context are required; otherwise every channel is zeroed
// and false tells the shader the lookup failed. Derivatives and options are ignored.
bool ZephraRendererService::texture(OSL::ustring filename, OSL::TextureOpt&, OSL::ShaderGlobals* sg, float s,
                                    float t, float, float, float, float, int nchannels, float* result, float*,
                                    float*, OSL::ustring*) {
    Texmap* map = boundMap(filename);
    ZephraInterface* rc = rendererShadeContext(renderContextOf(sg));
    if (!map || !rc) {
        for (int i = 0; i < nchannels; ++i)
            result[i] = 0.0f;
        return false;
    }
    AColor c;
    {
        // The sampler exists only for the EvalColor call, the lookup at (s, t).
        TextureSampler mapped(*rc, s, t);
        c = map->EvalColor(*rc);
    }
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    return writeTextureChannels(rgba, nchannels, result, 0.33333334f);
}

// Answers only for bound names: four channels, and "Plain Texture" for both type and
// textureformat.
bool ZephraRendererService::get_texture_info(OSL::ShaderGlobals*, OSL::ustring filename, int, OSL::ustring dataname,
                                             OSL::TypeDesc datatype, void* data) {
    if (!boundMap(filename))
        return false;
    // Only answers of the type asked for: anything else would write past the
    // shader's variable or reinterpret it.
    if (dataname == kChannels) {
        if (datatype != OIIO::TypeInt)
            return false;
        *static_cast<int*>(data) = 4;
        return true;
    }
    if (dataname == kType || dataname == kTextureFormat) {
        if (datatype != OIIO::TypeString)
            return false;
        *static_cast<OIIO::ustring*>(data) = kPlainTexture;
        return true;
    }
    return false;
}

// The file name is ignored: every environment lookup asks the render's own environment along the
// normalized direction.
bool ZephraRendererService::environment(OSL::ustring, OSL::TextureOpt&, OSL::ShaderGlobals* sg, const OSL::Vec3& R,
                                        const OSL::Vec3& dRdx, const OSL::Vec3& dRdy, int nchannels, float* result,
                                        float*, float*, OSL::ustring*) {
    ZephraContext* rc = renderContextOf(sg);
    ZephraContext* nrc = nullptr;
    const Vector dir = normalize(toVector(R));
    if (rc && rc->sequence)
        nrc = rc->newSpawnContext(SPAWN_ENVIRONMENT, ZephraUtils::Color(1.0f), RAY_NO_CHANNELS, dir);
    if (!nrc) {
        // No render to ask: black, as a scene without an environment shows.
        for (int i = 0; i < nchannels; ++i)
            result[i] = 0.0f;
        return false;
    }
    // The spawned ray starts at the shading point and has no near limit and a very large far
    // limit.
    aimSpawn(*nrc, *rc, rc->p, dir, dRdx, dRdy, 0.0, 999999984306749440.0);
    nrc->sequence->computeEnvironment(*nrc);
    const ZephraUtils::Color c = nrc->result.color;
    nrc->releaseContext();
    const float rgb[3] = {c.r, c.g, c.b};
    // RGB fills at most the first three channels; any further channel reads 1.
    for (int i = 0; i < nchannels && i < 3; ++i)
        result[i] = rgb[i];
    for (int i = 3; i < nchannels; ++i)
        result[i] = 1.0f;
    return true;
}

// Needs a render with a sequence. The spawned ray keeps the parent's ray flags plus RAY_REFLECT,
// and only a traceRay result of 1 counts as a hit.
bool ZephraRendererService::trace(OSL::TraceOpt& options, OSL::ShaderGlobals* sg, const OSL::Vec3& P,
                                  const OSL::Vec3&, const OSL::Vec3&, const OSL::Vec3& R, const OSL::Vec3& dRdx,
                                  const OSL::Vec3& dRdy) {
    ZephraContext* rc = renderContextOf(sg);
    if (!rc || !rc->sequence)
        return false;
    const Vector dir = normalize(toVector(R));
    ZephraContext* nrc = rc->newSpawnContext(SPAWN_SPECULAR, ZephraUtils::Color(1.0f), int(rc->rayFlags | RAY_REFLECT), dir);
    if (!nrc)
        return false;
    aimSpawn(*nrc, *rc, VectorD(P.x, P.y, P.z), dir, dRdx, dRdy, options.mindist, options.maxdist);
    const int hit = nrc->sequence->traceRay(*nrc, 0);
    nrc->releaseContext();
    return hit == 1;
}

// A function-local static, so one instance is built on first use, and C++ makes that first
// construction thread-safe.
MaxRendererService& MaxRendererService::instance() {
    static MaxRendererService services;
    return services;
}

bool MaxRendererService::texture(OSL::ustring filename, OSL::TextureOpt&, OSL::ShaderGlobals* sg, float s, float t,
                                 float, float, float, float, int nchannels, float* result, float*, float*,
                                 OSL::ustring*) {
    // Starts as opaque black, so an unbound name, or one with no context to evaluate in, still
    // yields defined channels.
    AColor c(0.0f, 0.0f, 0.0f, 1.0f);
    if (Texmap* map = boundMap(filename)) {
        if (ZephraInterface* rc = rendererShadeContext(renderContextOf(sg))) {
            ZephraUVWAdjustable at(*rc, s, t, 0.0f);
            c = map->EvalColor(at);
        } else if (ShadeContext* host = sg ? static_cast<ShadeContext*>(sg->tracedata) : nullptr) {
            HostUVWAdjustable at(*host, s, t, 0.0f);
            c = map->EvalColor(at);
        }
    }
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    // An unbound name still answers (black), as the shader's input is simply unwired.
    return writeTextureChannels(rgba, nchannels, result, 1.0f / 3.0f);
}

bool MaxRendererService::get_texture_info(OSL::ShaderGlobals* sg, OSL::ustring filename, int subimage,
                                          OSL::ustring dataname, OSL::TypeDesc datatype, void* data) {
    // Same rules as the base: MaxRendererService changes only how texture values are found, not
    // what texture info reports.
    return ZephraRendererService::get_texture_info(sg, filename, subimage, dataname, datatype, data);
}
