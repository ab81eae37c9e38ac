/*
 * Declares the shading query interface a renderer overrides. Every query is virtual, with a
 * neutral default: zeros, null, FALSE, or the input returned unchanged for frame conversions.
 * Several queries are defined through others (OrigNormal and GNormal through Normal, PObj through
 * P, RayDiam through DP), so overriding the base query changes those as well. The normal and view
 * are kept in protected fields that SetNormal and SetView write, and ReflectVector and
 * RefractVector are computed from them. Shading results go into `out`, which ResetOutput clears.
 */
#pragma once
// ShadeContext: everything a texture map or material may ask about the point
// being shaded (position, normal, view, texture coordinates and their
// derivatives, lights, time) and where it writes its result (`out`). Renderers
// derive from it; every query has a plain default so that a context only answers
// what its renderer knows.
#include <cstdio>

#include "platform/host/color.h"
#include "platform/host/matrix3.h"
#include "platform/host/maxtypes.h"
#include "platform/host/point2.h"

// Used here only through pointers, so forward declarations are enough.
class INode;
class Object;
class LightDesc;
class IRenderElement;
class RenderGlobalContext;

// Frames accepted by PointTo, PointFrom, VectorTo and VectorFrom. The defaults ignore the frame
// and return their input.
enum RefFrame { REF_CAMERA = 0, REF_WORLD = 1, REF_OBJECT = 2 };

// Shading modes of `mode`.
enum : int { SCMODE_NORMAL = 0, SCMODE_SHADOW = 1 };

// Integer screen coordinates; ScreenCoord returns (0, 0) by default.
struct IPoint2 {
    int x = 0, y = 0;
};

class Box3 {
public:
    Point3 pmin, pmax;
};

// The result of shading: colour, transparency, index of refraction, G-buffer id.
class ShadeOutput {
public:
    Color c;
    Color t;
    float ior = 1.0f;
    int gbufId = 0;
    ULONG flags = 0;
    // The argument is ignored, and every field returns to its default: black colour and
    // transparency, ior 1, id and flags 0.
    void Reset(int = 0) { c = Color(0.f, 0.f, 0.f); t = Color(0.f, 0.f, 0.f); ior = 1.0f; gbufId = 0; flags = 0; }
};

class ShadeContext {
public:
    // Public state every context carries.
    int mode = SCMODE_NORMAL;
    BOOL doMaps = TRUE;
    BOOL filterMaps = TRUE;
    BOOL shadow = FALSE;
    BOOL backFace = FALSE;
    int mtlNum = 0;
    Color ambientLight;
    int nLights = 0;
    int rayLevel = 0;
    int xshadeID = 0;
    // Null unless a renderer sets it. NRenderElements then returns 0 and GetRenderElement returns
    // null.
    RenderGlobalContext* globContext = nullptr;
    ShadeOutput out;

    ShadeContext() = default;
    // Copying carries over `out` and the stored normal and view.
    ShadeContext(const ShadeContext&) = default;
    ShadeContext& operator=(const ShadeContext&) = default;
    virtual ~ShadeContext() = default;

    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual BOOL InMtlEditor() { return FALSE; }
    virtual int Antialias() { return 0; }
    virtual int ProjType() { return 0; }
    virtual LightDesc* Light(int) { return nullptr; }
    virtual TimeValue CurTime() { return 0; }
    virtual int NodeID() { return -1; }
    virtual INode* Node() { return nullptr; }
    virtual Object* GetEvalObject() { return nullptr; }
    virtual Point3 BarycentricCoords() { return {0.f, 0.f, 0.f}; }
    virtual int FaceNumber() { return 0; }
    virtual Point3 Normal() { return normal_; }
    virtual void SetNormal(const Point3& n) { normal_ = n; }
    virtual Point3 OrigNormal() { return Normal(); }
    virtual Point3 GNormal() { return Normal(); }
    virtual float Curve() { return 0.0f; }
    virtual Point3 V() { return view_; }
    virtual void SetView(const Point3& v) { view_ = v; }
    virtual Point3 OrigView() { return V(); }
    // Computes v - 2(v·n)n from V() and Normal(). For the defaults v = (0,0,-1) and n = (0,0,1),
    // this gives (0,0,1).
    virtual Point3 ReflectVector();
    // backFace selects eta: ior on a back face, otherwise 1/ior, with an ior of 0 treated as 1.
    // When k < 0 (total internal reflection), the result falls back to ReflectVector.
    virtual Point3 RefractVector(float ior);
    virtual void SetIOR(float) {}
    virtual float GetIOR() { return 1.0f; }
    virtual Point3 CamPos() { return {0.f, 0.f, 0.f}; }
    virtual Point3 P() { return {0.f, 0.f, 0.f}; }
    virtual Point3 DP() { return {0.f, 0.f, 0.f}; }
    virtual void DP(Point3& dpdx, Point3& dpdy) { dpdx = dpdy = Point3(); }
    virtual Point3 PObj() { return P(); }
    virtual Point3 DPObj() { return DP(); }
    virtual Box3 ObjectBox() { return {}; }
    virtual Point3 PObjRelBox() { return PObj(); }
    virtual Point3 DPObjRelBox() { return DPObj(); }
    virtual void ScreenUV(Point2& uv, Point2& duv) { uv = duv = Point2(); }
    virtual IPoint2 ScreenCoord() { return {}; }
    virtual Point2 SurfacePtScreen() { return {0.f, 0.f}; }
    virtual Point3 UVW(int = 0) { return {0.f, 0.f, 0.f}; }
    virtual Point3 DUVW(int = 0) { return {0.f, 0.f, 0.f}; }
    virtual void DPdUVW(Point3 dP[3], int = 0) { dP[0] = dP[1] = dP[2] = Point3(); }
    virtual int BumpBasisVectors(Point3[2], int, int = 0) { return 0; }
    virtual BOOL IsSuperSampleOn() { return FALSE; }
    virtual BOOL IsTextureSuperSampleOn() { return FALSE; }
    virtual int GetNSuperSample() { return 0; }
    virtual float GetSampleSizeScale() { return 1.0f; }
    virtual Point3 UVWNormal(int = 0) { return {0.f, 0.f, 1.f}; }
    // DP is zero by default, so RayDiam is 0 unless DP is overridden.
    virtual float RayDiam() { return Length(DP()); }
    virtual float RayConeAngle() { return 0.0f; }
    virtual AColor EvalEnvironMap(class Texmap*, const Point3&) { return {0.f, 0.f, 0.f, 0.f}; }
    virtual void GetBGColor(Color& bgcol, Color& transp, BOOL = TRUE) { bgcol = transp = Color(0.f, 0.f, 0.f); }
    virtual float CamNearRange() { return 0.0f; }
    virtual float CamFarRange() { return 0.0f; }
    virtual Point3 PointTo(const Point3& p, RefFrame) { return p; }
    virtual Point3 PointFrom(const Point3& p, RefFrame) { return p; }
    virtual Point3 VectorTo(const Point3& p, RefFrame) { return p; }
    virtual Point3 VectorFrom(const Point3& p, RefFrame) { return p; }
    // Normalizes the result of VectorTo, which by default is the input vector itself.
    virtual Point3 VectorToNoScale(const Point3& p, RefFrame f) { return Normalize(VectorTo(p, f)); }
    virtual Point3 VectorFromNoScale(const Point3& p, RefFrame f) { return Normalize(VectorFrom(p, f)); }
    virtual void SetGBufferID(int gbid) { out.gbufId = gbid; }
    virtual FILE* DebugFile() { return nullptr; }
    virtual AColor EvalGlobalEnvironMap(const Point3&) { return {0.f, 0.f, 0.f, 0.f}; }
    virtual BOOL GetCache(class Texmap*, AColor&) { return FALSE; }
    virtual BOOL GetCache(class Texmap*, float&) { return FALSE; }
    virtual BOOL GetCache(class Texmap*, Point3&) { return FALSE; }
    virtual void PutCache(class Texmap*, const AColor&) {}
    virtual void PutCache(class Texmap*, float) {}
    virtual void PutCache(class Texmap*, const Point3&) {}
    virtual void TossCache(class Texmap*) {}
    virtual INT_PTR Execute(int, UINT_PTR = 0, UINT_PTR = 0, UINT_PTR = 0) { return 0; }
    virtual int NRenderElements();
    virtual IRenderElement* GetRenderElement(int n);
    virtual Color DiffuseIllum() { return {0.f, 0.f, 0.f}; }

    // n is forwarded, but ShadeOutput::Reset ignores it.
    void ResetOutput(int n = -1) { out.Reset(n); }

protected:
    // The default normal is +Z and the default view -Z, so V faces into the surface and
    // RefractVector sees cosi = 1.
    Point3 normal_{0.f, 0.f, 1.f};
    Point3 view_{0.f, 0.f, -1.f};
};
