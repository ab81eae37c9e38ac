#pragma once
// UVGen: maps a shade context to texture coordinates (tiling, offset, rotation,
// wrapping) and calls a MapSampler there. Texture maps own one as a reference.
#include "platform/host/mtlbase.h"
#include "platform/host/point2.h"
#include "platform/host/color.h"
#include "platform/host/matrix3.h"

class ShadeContext;
class MapSampler;

// Tiling flags of SetTextureTiling.
enum : int { U_WRAP = 1 << 0, V_WRAP = 1 << 1, U_MIRROR = 1 << 2, V_MIRROR = 1 << 3 };

class UVGen : public MtlBase {
public:
    SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }

    // Maps sc to (u, v) and returns the sampler's colour there; with filter set the
    // sampler also gets the coordinates' derivatives.
    virtual AColor EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) = 0;
    virtual float EvalUVMapMono(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) {
        const AColor c = EvalUVMap(sc, samp, filter);
        return (c.r + c.g + c.b) / 3.0f;
    }
    // The mapped coordinates and their derivatives, without sampling.
    virtual void GetUV(ShadeContext& sc, Point2& uv, Point2& duv) = 0;
    virtual void GetUVTransform(Matrix3& uvtrans) = 0;
    virtual void SetTextureTiling(int tiling) = 0;
    virtual int GetTextureTiling() = 0;
    virtual int GetMapChannel() { return 1; }
};

// The host's standard UV generator (a StdUVGen), owned by whoever references it.
UVGen* GetNewDefaultUVGen();
