#pragma once
// ZephraInterface: the renderer's shading context as host texture maps and
// materials see it, a host ShadeContext answering from the renderer's own
// state. Every context the renderer traces with is one.
#include "platform/host/shadecontext.h"
#include "platform/renderer/context.h"

class Texmap;

namespace ZephraUtils {

inline constexpr Class_ID ZEPHRA_INTERFACE_CLASS_ID(0x777F469E, 0x4B0675F2);

class ZephraInterface : public ZephraContext, public ShadeContext {
public:
    ZephraInterface() = default;
    ZephraInterface(const ZephraInterface&) = default;
    ZephraInterface& operator=(const ZephraInterface&) = default;

    // The renderer context behind a host shade context, or null when sc is not one of the renderer's.
    static ZephraInterface* fromShadeContext(ShadeContext& sc);

    ::ShadeContext* getShadeContext() override { return this; }
    void init(const FrameData* fd, ThreadData* td) override;
    // A spawned context is still the renderer's shade context of the same
    // render: it carries the parent's global render context along.
    void initSpawnContext(const ZephraContext& from, int kind, const Color& weight, int flags,
                          const Vector& dir) override;

    // What the renderer adds to its context for host code.
    virtual ZephraContext& renderContext() { return *this; }
    virtual int getMaterialID() { return mtlNum; }
    virtual PluginBase* getInstance() { return instance; }
    virtual Color evalEnvironment(const Vector& dir);
    virtual Vector uvwAt(int channel);
    virtual int getObjectID() { return faceIndex >= 0 ? 0 : -1; }

    // --- ShadeContext ---
    Class_ID ClassID() override { return ZEPHRA_INTERFACE_CLASS_ID; }
    BOOL InMtlEditor() override { return frameData && frameData->inMaterialEditor; }
    TimeValue CurTime() override;
    int FaceNumber() override { return faceIndex; }
    Point3 Normal() override;
    void SetNormal(const Point3& n) override;
    Point3 OrigNormal() override;
    Point3 GNormal() override;
    Point3 V() override;
    void SetView(const Point3& v) override;
    Point3 CamPos() override;
    Point3 P() override;
    Point3 DP() override;
    void DP(Point3& dpdx, Point3& dpdy) override;
    Point3 PObj() override;
    Point3 UVW(int channel = 1) override;
    Point3 DUVW(int channel = 1) override;
    void DPdUVW(Point3 dP[3], int channel = 1) override;
    AColor EvalEnvironMap(::Texmap* map, const Point3& dir) override;
    void GetBGColor(::Color& bgcol, ::Color& transp, BOOL fogBG = TRUE) override;
    Point3 PointTo(const Point3& p, RefFrame frame) override;
    Point3 PointFrom(const Point3& p, RefFrame frame) override;
    Point3 VectorTo(const Point3& p, RefFrame frame) override;
    Point3 VectorFrom(const Point3& p, RefFrame frame) override;
};

} // namespace ZephraUtils
