#pragma once
// A shade context that answers every question as the context it wraps would,
// except the texture coordinates: those are the ones a shader asked a texture
// map to be looked up at. Host maps evaluate themselves against it unchanged.
#include <type_traits>

#include "platform/host/shadecontext.h"
#include "platform/renderer/ray_flags.h"
#include "platform/renderer/zephra_interface.h"

template <class T>
class UVWAdjustable : public T {
public:
    UVWAdjustable(const T& wrapped, float u, float v, float w)
        : T(wrapped), inner_(const_cast<T*>(&wrapped)), uvw_(u, v, w) {
        if constexpr (std::is_same_v<T, ZephraUtils::ZephraInterface>) {
            // Results at shifted coordinates must not land in the caches kept
            // for the wrapped point.
            this->rayFlags |= ZephraUtils::RAY_NO_CACHE;
        }
    }

    // Answered here.
    Point3 UVW(int = 0) override { return uvw_; }

    // Forwarded to the wrapped context.
    Class_ID ClassID() override { return sc()->ClassID(); }
    BOOL InMtlEditor() override { return sc()->InMtlEditor(); }
    int ProjType() override { return sc()->ProjType(); }
    LightDesc* Light(int n) override { return sc()->Light(n); }
    TimeValue CurTime() override { return sc()->CurTime(); }
    int NodeID() override { return sc()->NodeID(); }
    INode* Node() override { return sc()->Node(); }
    int FaceNumber() override { return sc()->FaceNumber(); }
    Point3 Normal() override { return sc()->Normal(); }
    void SetNormal(const Point3& n) override { sc()->SetNormal(n); }
    Point3 GNormal() override { return sc()->GNormal(); }
    Point3 V() override { return sc()->V(); }
    void SetView(const Point3& v) override { sc()->SetView(v); }
    Point3 ReflectVector() override { return sc()->ReflectVector(); }
    Point3 RefractVector(float ior) override { return sc()->RefractVector(ior); }
    Point3 CamPos() override { return sc()->CamPos(); }
    Point3 P() override { return sc()->P(); }
    Point3 DP() override { return sc()->DP(); }
    Point3 PObj() override { return sc()->PObj(); }
    Point3 DPObj() override { return sc()->DPObj(); }
    Box3 ObjectBox() override { return sc()->ObjectBox(); }
    Point3 PObjRelBox() override { return sc()->PObjRelBox(); }
    Point3 DPObjRelBox() override { return sc()->DPObjRelBox(); }
    void ScreenUV(Point2& uv, Point2& duv) override { sc()->ScreenUV(uv, duv); }
    IPoint2 ScreenCoord() override { return sc()->ScreenCoord(); }
    Point3 DUVW(int channel = 0) override { return sc()->DUVW(channel); }
    void DPdUVW(Point3 dP[3], int channel = 0) override { sc()->DPdUVW(dP, channel); }
    AColor EvalEnvironMap(Texmap* map, const Point3& dir) override { return sc()->EvalEnvironMap(map, dir); }
    void GetBGColor(Color& bg, Color& transp, BOOL fogBG = TRUE) override { sc()->GetBGColor(bg, transp, fogBG); }
    Point3 PointTo(const Point3& p, RefFrame f) override { return sc()->PointTo(p, f); }
    Point3 PointFrom(const Point3& p, RefFrame f) override { return sc()->PointFrom(p, f); }
    Point3 VectorTo(const Point3& p, RefFrame f) override { return sc()->VectorTo(p, f); }
    Point3 VectorFrom(const Point3& p, RefFrame f) override { return sc()->VectorFrom(p, f); }

    // The host's plain behaviour, whatever the wrapped context does.
    Point3 OrigNormal() override { return Normal(); }
    Point3 OrigView() override { return V(); }
    void DP(Point3& dpdx, Point3& dpdy) override { ShadeContext::DP(dpdx, dpdy); }

protected:
    T& wrapped() { return *inner_; }

private:
    ShadeContext* sc() { return static_cast<ShadeContext*>(inner_); }

    T* inner_;
    Point3 uvw_;
};

// The renderer-side adapter also hands the renderer's own questions to the
// context it wraps.
class ZephraUVWAdjustable final : public UVWAdjustable<ZephraUtils::ZephraInterface> {
public:
    using UVWAdjustable::UVWAdjustable;

    ZephraUtils::ZephraContext& renderContext() override { return wrapped().renderContext(); }
    int getMaterialID() override { return wrapped().getMaterialID(); }
    ZephraUtils::PluginBase* getInstance() override { return wrapped().getInstance(); }
    ZephraUtils::Color evalEnvironment(const ZephraUtils::Vector& dir) override {
        return wrapped().evalEnvironment(dir);
    }
    ZephraUtils::Vector uvwAt(int channel) override { return wrapped().uvwAt(channel); }
    int getObjectID() override { return wrapped().getObjectID(); }
};

using HostUVWAdjustable = UVWAdjustable<ShadeContext>;
