#include "osl/shader_globals_fill.h"

#include "osl/thread_shading_slot.h"
#include "platform/renderer/context.h"
#include "platform/renderer/plugin_interface.h"

using namespace ZephraUtils;

namespace {

// 1/pi as a float: the area of the unit disc's projection the runtime assumes.
constexpr float kSurfaceArea = 0.31830987f;

OSL::Vec3 vec3(const Vector& v) { return {v.x, v.y, v.z}; }

VectorD originOffsetOf(const ZephraContext& rc) {
    return rc.frameData && rc.frameData->sequenceData ? rc.frameData->sequenceData->originOffset : VectorD();
}

// OSL's ray types from the renderer's ray flags.
int rayTypeOf(uint32_t flags) {
    struct Bit {
        uint32_t flag;
        int raytype;
    };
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
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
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

// The shader transform is the inverse of the provider's texture frame: it
// takes texture space back to world space. dPdu and dPdv are its first rows.
void fillFromProvider(ThreadShadingSlot& slot, ZephraContext& rc, UVWGenInterface* provider) {
    OSL::ShaderGlobals& sg = slot.globals;
    sg.u = sg.v = sg.dudx = sg.dudy = sg.dvdx = sg.dvdy = 0.0f;
    sg.dPdu = sg.dPdv = OSL::Vec3(0.0f);
    slot.shaderTransform = ShaderTransform();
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
        sg.dudx = sg.dvdx = duvw.x;
        sg.dudy = sg.dvdy = duvw.y;
    }
    const Transform frame = provider->getTangentFrame(rc, ok);
    if (!ok)
        return;
    double m[3][3], inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = frame.m.rows[r][c];
    if (!invert3(m, inv))
        return;
    ShaderTransform& t = slot.shaderTransform;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.axes[r][c] = float(inv[r][c]);
    for (int c = 0; c < 3; ++c)
        t.translation[c] = -float(frame.offs.x * inv[0][c] + frame.offs.y * inv[1][c] + frame.offs.z * inv[2][c]);
    sg.dPdu = OSL::Vec3(t.axes[0][0], t.axes[0][1], t.axes[0][2]);
    sg.dPdv = OSL::Vec3(t.axes[1][0], t.axes[1][1], t.axes[1][2]);
}

// Object to world space as shaders see it (origin offset included), from the
// shaded instance's transformation extension; the offset alone without one.
void fillObjectTransform(ThreadShadingSlot& slot, ZephraContext& rc, const VectorD& offset) {
    ShaderTransform& t = slot.objectTransform;
    t = ShaderTransform();
    VectorD origin;
    auto* xf = rc.instance ? static_cast<InstanceTransformInterface*>(rc.instance->getInterface(EXT_INSTANCE_TRANSFORM))
                           : nullptr;
    slot.globals.dPdtime = OSL::Vec3(0.0f);
    if (xf) {
        const Vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int r = 0; r < 3; ++r) {
            const Vector image = xf->transformVector(axes[r]);
            for (int c = 0; c < 3; ++c)
                t.axes[r][c] = image[c];
        }
        origin = xf->transformPoint(VectorD());
        slot.globals.dPdtime = vec3(xf->getVelocity());
    }
    const VectorD moved = origin + offset;
    t.translation[0] = float(moved.x);
    t.translation[1] = float(moved.y);
    t.translation[2] = float(moved.z);
}

} // namespace

void fillGlobals(ThreadShadingSlot& slot, ZephraContext& rc, UVWGenInterface* provider) {
    OSL::ShaderGlobals& sg = slot.globals;
    const VectorD offset = originOffsetOf(rc);
    const VectorD p = rc.p + offset;
    sg.P = OSL::Vec3(float(p.x), float(p.y), float(p.z));
    sg.dPdx = vec3(rc.dPdx);
    sg.dPdy = vec3(rc.dPdy);
    sg.dPdz = OSL::Vec3(0.0f);
    sg.I = vec3(rc.rayDir);
    sg.dIdx = vec3(rc.dDdx);
    sg.dIdy = vec3(rc.dDdy);
    sg.N = vec3(rc.normal);
    sg.Ng = vec3(rc.gnormal);
    fillFromProvider(slot, rc, provider);
    const FrameData* frame = rc.frameData;
    sg.time = frame ? float(frame->time) : 0.0f;
    sg.dtime = frame ? float(frame->shutterEnd - frame->shutterStart) : 0.0f;
    sg.Ps = sg.dPsdx = sg.dPsdy = OSL::Vec3(0.0f);
    sg.renderstate = &rc;
    sg.tracedata = nullptr;
    sg.objdata = rc.instance;
    fillObjectTransform(slot, rc, offset);
    sg.shader2common = &slot.shaderTransform;
    sg.object2common = &slot.objectTransform;
    sg.Ci = nullptr;
    sg.surfacearea = kSurfaceArea;
    sg.raytype = rayTypeOf(rc.rayFlags);
    sg.flipHandedness = rc.flipHandedness;
    sg.backfacing = rc.backSide;
}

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
    sg.renderstate = nullptr;
    sg.tracedata = hostContext;
    sg.objdata = nullptr;
    sg.Ci = nullptr;
    sg.surfacearea = kSurfaceArea;
    sg.raytype = sg.flipHandedness = sg.backfacing = 0;
}
