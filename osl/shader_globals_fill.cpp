/*
 * Fills a ThreadShadingSlot's shader globals either from a renderer shading point or from bare (u,
 * v), and works out which costly globals a group reads. fillGlobals copies the cheap fields from
 * the ZephraContext. It computes the shader and object transforms at once only when
 * costlyGlobalsOf reports that the group reads dPdu/dPdv or dPdtime. Otherwise it leaves them
 * pending, with a resolver that later reads the slot's pointContext and pointProvider. The slot
 * keeps pointers to rc and the provider, so both must stay valid for the whole execution, and each
 * fill overwrites the previous point's pending state.
 */
#include "osl/shader_globals_fill.h"

#include <string_view>
#include <vector>

#include "osl/thread_shading_slot.h"
#include "platform/renderer/context.h"
#include "platform/renderer/plugin_interface.h"
#include "shadinglang/runtime/oslexec.h"

using namespace ZephraUtils;

namespace {

// 1/pi as a float: the area of the unit disc's projection the runtime assumes.
constexpr float kSurfaceArea = 0.31830987f;

OSL::Vec3 vec3(const Vector& v) { return {v.x, v.y, v.z}; }

// Zero when the context has no frame data or the frame has no sequence data. Both fillGlobals and
// workOutObjectTransform add it, so P and the object translation share one shifted origin.
VectorD originOffsetOf(const ZephraContext& rc) {
    return rc.frameData && rc.frameData->sequenceData ? rc.frameData->sequenceData->originOffset : VectorD();
}

// OSL's ray types from the renderer's ray flags.
int rayTypeOf(uint32_t flags) {
    struct Bit {
        uint32_t flag;
        int raytype;
    };
    // Each flag that is set adds its bit. For example, RAY_SHADOW | RAY_GI gives 2 | 16 = 18.
    // Flags outside the table are dropped, so the result is 0 when none match.
    static constexpr Bit kBits[] = {
        {RAY_CAMERA, 1 << 0}, {RAY_SHADOW, 1 << 1}, {RAY_REFLECT, 1 << 2},
        {RAY_REFRACT, 1 << 3}, {RAY_GI, 1 << 4},    {RAY_GLOSSY, 1 << 5},
    };
    int type = 0;
    for (const Bit& b : kBits)
        if (flags & b.flag)
            type |= b.raytype;
    return type;
}

// Inverse of a 3x3 matrix (rows), by cofactors; false when it is singular.
bool invert3(const double m[3][3], double inv[3][3]) {
    // These are the cofactors of the first row, and det is their dot product with that row. The
    // inverse is the transposed cofactor matrix over det, so these three fill column 0 of inv.
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // Only an exactly zero determinant is rejected; a nearly singular frame still inverts.
    if (det == 0.0)
        return false;
    inv[0][0] = c00 / det;
    inv[1][0] = c01 / det;
    inv[2][0] = c02 / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return true;
}

// u, v and their derivatives from the provider; zero where it has none.
void fillCoordinates(OSL::ShaderGlobals& sg, ZephraContext& rc, UVWGenInterface* provider) {
    // Cleared first so that a missing provider or a failed query leaves zero rather than the
    // previous point's values. getUVW and getDUVW succeed or fail independently.
    sg.u = sg.v = sg.dudx = sg.dudy = sg.dvdx = sg.dvdy = 0.0f;
    if (!provider)
        return;
    bool ok = false;
    const Vector uvw = provider->getUVW(rc, ok);
    if (ok) {
        sg.u = uvw.x;
        sg.v = uvw.y;
    }
    const Vector duvw = provider->getDUVW(rc, ok);
    if (ok) {
        // Only x and y of the derivative are used: x feeds both dudx and dvdx, and y feeds both
        // dudy and dvdy.
        sg.dudx = sg.dvdx = duvw.x;
        sg.dudy = sg.dvdy = duvw.y;
    }
}

// The shader transform is the inverse of the provider's texture frame: it
// takes texture space back to world space (identity without a frame). dPdu
// and dPdv are its first rows. False when it stays identity.
bool workOutShaderTransform(ShaderTransform& t, ZephraContext& rc, UVWGenInterface* provider) {
    // The reset also clears resolve and source. A pending transform therefore becomes final after
    // one resolve, and every early return leaves identity.
    t = ShaderTransform();
    if (!provider)
        return false;
    bool ok = false;
    const Transform frame = provider->getTangentFrame(rc, ok);
    if (!ok)
        return false;
    double m[3][3], inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = frame.m.rows[r][c];
    if (!invert3(m, inv))
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.axes[r][c] = float(inv[r][c]);
    // The translation is -offs·inv, so the frame's offset maps back to the origin. Example: frame
    // rows 2·identity and offs (4,0,0) give inv = 0.5·identity and translation (-2,0,0).
    for (int c = 0; c < 3; ++c)
        t.translation[c] = -float(frame.offs.x * inv[0][c] + frame.offs.y * inv[1][c] + frame.offs.z * inv[2][c]);
    return true;
}

// Object to world space as shaders see it (origin offset included), from the
// shaded instance's transformation extension; the offset alone without one.
// The instance's velocity goes to `velocity` when it is given.
void workOutObjectTransform(ShaderTransform& t, ZephraContext& rc, OSL::Vec3* velocity) {
    t = ShaderTransform();
    VectorD origin;
    // Null when there is no instance or the instance lacks the extension; the axes then stay
    // identity and the origin stays zero.
    auto* xf = rc.instance ? static_cast<InstanceTransformInterface*>(rc.instance->getInterface(EXT_INSTANCE_TRANSFORM))
                           : nullptr;
    if (velocity)
        *velocity = OSL::Vec3(0.0f);
    if (xf) {
        // Each unit axis goes through transformVector, which applies no translation, and its image
        // becomes one row, matching the row-vector layout.
        const Vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int r = 0; r < 3; ++r) {
            const Vector image = xf->transformVector(axes[r]);
            for (int c = 0; c < 3; ++c)
                t.axes[r][c] = image[c];
        }
        // The image of the object's origin is the translation before the scene offset is added.
        origin = xf->transformPoint(VectorD());
        if (velocity)
            *velocity = vec3(xf->getVelocity());
    }
    const VectorD moved = origin + originOffsetOf(rc);
    t.translation[0] = float(moved.x);
    t.translation[1] = float(moved.y);
    t.translation[2] = float(moved.z);
}

// The pending transforms of a slot, worked out from the point it was filled for.
void resolveShaderTransform(ShaderTransform& t) {
    // source is the slot set by leavePending. Resolving reads the slot's current pointContext, so
    // it only gives this point's transform before the slot is filled again.
    const ThreadShadingSlot& slot = *static_cast<const ThreadShadingSlot*>(t.source);
    workOutShaderTransform(t, *slot.pointContext, slot.pointProvider);
}

void resolveObjectTransform(ShaderTransform& t) {
    const ThreadShadingSlot& slot = *static_cast<const ThreadShadingSlot*>(t.source);
    // No velocity is requested here; fillGlobals has already left dPdtime at zero on this path.
    workOutObjectTransform(t, *slot.pointContext, nullptr);
}

// Only resolve and source change. The axes keep their stale values until resolve overwrites them
// through workOut*, which resets the transform first.
void leavePending(ShaderTransform& t, void (*resolve)(ShaderTransform&), ThreadShadingSlot& slot) {
    t.resolve = resolve;
    t.source = &slot;
}

} // namespace

void fillGlobals(ThreadShadingSlot& slot, ZephraContext& rc, UVWGenInterface* provider, const CostlyGlobals& read) {
    OSL::ShaderGlobals& sg = slot.globals;
    // The offset is added in double precision before narrowing to float.
    const VectorD p = rc.p + originOffsetOf(rc);
    sg.P = OSL::Vec3(float(p.x), float(p.y), float(p.z));
    sg.dPdx = vec3(rc.dPdx);
    sg.dPdy = vec3(rc.dPdy);
    sg.dPdz = OSL::Vec3(0.0f);
    sg.I = vec3(rc.rayDir);
    sg.dIdx = vec3(rc.dDdx);
    sg.dIdy = vec3(rc.dDdy);
    sg.N = vec3(rc.normal);
    sg.Ng = vec3(rc.gnormal);
    // When the group reads neither u nor v, the provider is not asked, and they stay zero.
    fillCoordinates(sg, rc, read.coordinates ? provider : nullptr);
    // Stored before either transform is left pending, because both resolvers read these two
    // fields.
    slot.pointContext = &rc;
    slot.pointProvider = provider;
    sg.dPdu = sg.dPdv = OSL::Vec3(0.0f);
    // dPdu and dPdv are set only when tangents are read and the frame inverts. On the pending path
    // they stay zero, even if the transform later resolves to a non-identity frame.
    if (!read.tangents)
        leavePending(slot.shaderTransform, resolveShaderTransform, slot);
    else if (workOutShaderTransform(slot.shaderTransform, rc, provider)) {
        const ShaderTransform& t = slot.shaderTransform;
        sg.dPdu = OSL::Vec3(t.axes[0][0], t.axes[0][1], t.axes[0][2]);
        sg.dPdv = OSL::Vec3(t.axes[1][0], t.axes[1][1], t.axes[1][2]);
    }
    sg.dPdtime = OSL::Vec3(0.0f);
    // When motion is read, the object transform is computed now and the velocity goes into
    // dPdtime. Otherwise the transform is left pending and dPdtime stays zero.
    if (read.motion)
        workOutObjectTransform(slot.objectTransform, rc, &sg.dPdtime);
    else
        leavePending(slot.objectTransform, resolveObjectTransform, slot);
    const FrameData* frame = rc.frameData;
    sg.time = frame ? float(frame->time) : 0.0f;
    // dtime is the shutter length; both time values are zero without frame data.
    sg.dtime = frame ? float(frame->shutterEnd - frame->shutterStart) : 0.0f;
    sg.Ps = sg.dPsdx = sg.dPsdy = OSL::Vec3(0.0f);
    // The services find the shading context through renderstate; objdata carries the shaded
    // instance.
    sg.renderstate = &rc;
    sg.tracedata = nullptr;
    sg.objdata = rc.instance;
    sg.shader2common = &slot.shaderTransform;
    sg.object2common = &slot.objectTransform;
    sg.Ci = nullptr;
    sg.surfacearea = kSurfaceArea;
    sg.raytype = rayTypeOf(rc.rayFlags);
    sg.flipHandedness = rc.flipHandedness;
    sg.backfacing = rc.backSide;
}

// An attribute failure or a negative count returns the defaults, all true, so everything is worked
// out eagerly. A count of zero gives all false.
CostlyGlobals costlyGlobalsOf(OSL::ShadingSystem& system, OSL::ShaderGroup& group) {
    int count = 0;
    if (!system.getattribute(&group, "num_globals_needed", OSL::TypeInt, &count) || count < 0)
        return {};
    std::vector<const char*> names(std::size_t(count), nullptr);
    // The type carries the array length, so the system writes count string pointers into names.
    if (count > 0 &&
        !system.getattribute(&group, "globals_needed", OIIO::TypeDesc(OIIO::TypeDesc::STRING, count), names.data()))
        return {};
    CostlyGlobals read{.tangents = false, .motion = false, .coordinates = false};
    for (const char* name : names) {
        // A null name is treated as empty and matches nothing.
        const std::string_view n = name ? name : "";
        read.tangents = read.tangents || n == "dPdu" || n == "dPdv";
        read.motion = read.motion || n == "dPdtime";
        read.coordinates = read.coordinates || n == "u" || n == "v";
    }
    return read;
}

// Unlike fillGlobals, nothing is left pending: both transforms are reset to identity and are
// final.
void fillGlobalsAtUV(ThreadShadingSlot& slot, float u, float v, float dx, float dy, ShadeContext* hostContext) {
    OSL::ShaderGlobals& sg = slot.globals;
    sg.P = OSL::Vec3(u, v, 0.0f);
    sg.dPdx = OSL::Vec3(1.0f, 0.0f, 0.0f);
    sg.dPdy = OSL::Vec3(0.0f, 1.0f, 0.0f);
    sg.dPdz = OSL::Vec3(0.0f);
    sg.I = OSL::Vec3(0.0f, 0.0f, -1.0f);
    sg.dIdx = OSL::Vec3(1.0f, 0.0f, -1.0f);
    sg.dIdy = OSL::Vec3(0.0f, 1.0f, -1.0f);
    sg.N = sg.Ng = OSL::Vec3(0.0f, 0.0f, 1.0f);
    sg.u = u;
    sg.v = v;
    sg.dudx = sg.dvdx = dx;
    sg.dudy = sg.dvdy = dy;
    sg.dPdu = OSL::Vec3(1.0f, 0.0f, 0.0f);
    sg.dPdv = OSL::Vec3(0.0f, 1.0f, 0.0f);
    slot.shaderTransform = ShaderTransform();
    slot.objectTransform = ShaderTransform();
    sg.shader2common = &slot.shaderTransform;
    sg.object2common = &slot.objectTransform;
    sg.time = sg.dtime = 0.0f;
    sg.dPdtime = sg.Ps = sg.dPsdx = sg.dPsdy = OSL::Vec3(0.0f);
    // Services reading renderstate get null here; the host context travels in tracedata instead.
    sg.renderstate = nullptr;
    sg.tracedata = hostContext;
    sg.objdata = nullptr;
    sg.Ci = nullptr;
    sg.surfacearea = kSurfaceArea;
    sg.raytype = sg.flipHandedness = sg.backfacing = 0;
}
