/*
 * Answers the host ShadeContext queries from the renderer's ZephraContext fields, converted to
 * Point3. UVW queries go through the context's UVW provider, and environment lookups trace a
 * spawned context. Camera-frame conversions use frameData's render view, and queries needing frame
 * data give zero or their input when frameData is null.
 */
#include "platform/renderer/zephra_interface.h"

#include "platform/host/renderglobalcontext.h"
#include "platform/renderer/plugin_interface.h"
#include "platform/renderer/render_sequence.h"
#include "platform/renderer/shade_data.h"

#include <cmath>

namespace ZephraUtils {

namespace {

Point3 toPoint3(const Vector& v) { return {v.x, v.y, v.z}; }
Point3 toPoint3(const VectorD& v) { return {v.x, v.y, v.z}; }
Vector toVector(const Point3& p) { return {p.x, p.y, p.z}; }

} // namespace

// The virtual ClassID decides the cast, so a host context of any other class gives null instead of
// being cast.
ZephraInterface* ZephraInterface::fromShadeContext(ShadeContext& sc) {
    if (!(sc.ClassID() == ZEPHRA_INTERFACE_CLASS_ID))
        return nullptr;
    return static_cast<ZephraInterface*>(&sc);
}

void ZephraInterface::init(const FrameData* fd, ThreadData* td) {
    ZephraContext::init(fd, td);
    // Resets the ShadeContext base to a default-constructed one, so nothing from the context's
    // previous use survives; a null fd leaves globContext null.
    static_cast<ShadeContext&>(*this) = ShadeContext();
    globContext = fd ? fd->globalContext : nullptr;
}

void ZephraInterface::initSpawnContext(const ZephraContext& from, int kind, const Color& weight, int flags,
                                       const Vector& dir) {
    ZephraContext::initSpawnContext(from, kind, weight, flags, dir);
    const auto* parent = dynamic_cast<const ZephraInterface*>(&from);
    // A parent of another type falls back to the frame data's global context, read after the base
    // call has run.
    globContext = parent ? parent->globContext : (frameData ? frameData->globalContext : nullptr);
}

Color ZephraInterface::evalEnvironment(const Vector& dir) {
    // A failed spawn yields the default colour; the result is copied out before releaseContext
    // gives the context back.
    ZephraContext* nrc = newSpawnContext(SPAWN_ENVIRONMENT, Color(1.0f), RAY_NO_CHANNELS, normalize(dir));
    if (!nrc)
        return {};
    nrc->setRay(p, normalize(dir), 0.0, 1e18);
    nrc->sequence->computeEnvironment(*nrc);
    Color c = nrc->result.color;
    nrc->releaseContext();
    return c;
}

Vector ZephraInterface::uvwAt(int channel) {
    // A point mapped to other coordinates reports those on every channel.
    if (shadeData)
        if (auto* mapped = static_cast<MappedSurface*>(shadeData->getExtension(EXT_MAPPED_SURFACE)))
            return mapped->getLocalUVW(*this);
    return uvwProvider ? uvwProvider->getUVW(*this, channel) : Vector();
}

TimeValue ZephraInterface::CurTime() { return frameData ? SecToTicks(frameData->time) : 0; }
Point3 ZephraInterface::Normal() { return toPoint3(normal); }
void ZephraInterface::SetNormal(const Point3& n) { normal = toVector(n); }
Point3 ZephraInterface::OrigNormal() { return toPoint3(origNormal); }
Point3 ZephraInterface::GNormal() { return toPoint3(gnormal); }
Point3 ZephraInterface::V() { return toPoint3(rayDir); }
void ZephraInterface::SetView(const Point3& v) { rayDir = toVector(v); }
Point3 ZephraInterface::CamPos() {
    return frameData ? toPoint3(frameData->renderView.cameraToWorld.offs) : Point3();
}
Point3 ZephraInterface::P() { return toPoint3(p); }
// Half the summed absolute screen derivatives per axis: dPdx = (0.2, 0, 0) and dPdy = (0, -0.4, 0)
// give (0.1, 0.2, 0).
Point3 ZephraInterface::DP() {
    Vector d(std::fabs(dPdx.x) + std::fabs(dPdy.x), std::fabs(dPdx.y) + std::fabs(dPdy.y),
             std::fabs(dPdx.z) + std::fabs(dPdy.z));
    return toPoint3(d * 0.5f);
}
void ZephraInterface::DP(Point3& dpdx, Point3& dpdy) {
    dpdx = toPoint3(dPdx);
    dpdy = toPoint3(dPdy);
}
// Reads uvw[1] directly, the slot SurfaceUVWProvider returns as channel 2's object-space position.
Point3 ZephraInterface::PObj() { return toPoint3(uvw[1]); }
// Unlike DUVW and DPdUVW, this goes through uvwAt, so a mapped surface changes UVW but not its
// derivatives.
Point3 ZephraInterface::UVW(int channel) { return toPoint3(uvwAt(channel)); }

Point3 ZephraInterface::DUVW(int channel) {
    if (!uvwProvider)
        return {};
    Vector dx, dy;
    uvwProvider->getUVWScreenDerivs(*this, channel, dx, dy);
    return {std::fabs(dx.x) + std::fabs(dy.x), std::fabs(dx.y) + std::fabs(dy.y),
            std::fabs(dx.z) + std::fabs(dy.z)};
}

void ZephraInterface::DPdUVW(Point3 dP[3], int channel) {
    // Default-constructed zeros, so without a provider all three derivatives are zero.
    Vector d[3];
    if (uvwProvider)
        uvwProvider->getUVWDerivs(*this, channel, d);
    for (int i = 0; i < 3; ++i)
        dP[i] = toPoint3(d[i]);
}

// The map argument is ignored and alpha is always 1.
AColor ZephraInterface::EvalEnvironMap(::Texmap*, const Point3& dir) {
    Color c = evalEnvironment(toVector(dir));
    return {c.r, c.g, c.b, 1.0f};
}

void ZephraInterface::GetBGColor(::Color& bgcol, ::Color& transp, BOOL) {
    // The background is the environment along the view direction, fully opaque; fogBG is ignored.
    Color c = evalEnvironment(rayDir);
    bgcol = ::Color(c.r, c.g, c.b);
    transp = ::Color(0.0f, 0.0f, 0.0f);
}

Point3 ZephraInterface::PointTo(const Point3& pt, RefFrame frame) {
    // Only the camera frame is converted; any other frame, or missing frame data, returns the
    // point as given.
    if (frame != REF_CAMERA || !frameData)
        return pt;
    const TransformD& w2c = frameData->renderView.worldToCamera;
    // Points take the full double transform including translation, while VectorTo and VectorFrom
    // apply only the matrix.
    return toPoint3(w2c.applyPoint(VectorD(toVector(pt))));
}

Point3 ZephraInterface::PointFrom(const Point3& pt, RefFrame frame) {
    if (frame != REF_CAMERA || !frameData)
        return pt;
    const TransformD& c2w = frameData->renderView.cameraToWorld;
    return toPoint3(c2w.applyPoint(VectorD(toVector(pt))));
}

Point3 ZephraInterface::VectorTo(const Point3& v, RefFrame frame) {
    if (frame != REF_CAMERA || !frameData)
        return v;
    return toPoint3(frameData->renderView.worldToCamera.m.apply(toVector(v)));
}

Point3 ZephraInterface::VectorFrom(const Point3& v, RefFrame frame) {
    if (frame != REF_CAMERA || !frameData)
        return v;
    return toPoint3(frameData->renderView.cameraToWorld.m.apply(toVector(v)));
}

} // namespace ZephraUtils
