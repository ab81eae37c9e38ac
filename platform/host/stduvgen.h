#pragma once
// StdUVGen: the host's standard UV generator. Its parameter block ("Coordinates")
// holds u_tiling, v_tiling, u_offset, v_offset, w_angle (degrees) and wrap.
// Coordinates from the context's map channel are rotated by w_angle about
// (0.5, 0.5), scaled by the tiling and shifted by the offsets; with wrap on they
// repeat, with wrap off a point outside [0, 1] is not sampled and gives (0, 0, 0, 0).
#include "platform/host/uvgen.h"

class IParamBlock2;

class StdUVGen : public UVGen {
public:
    enum ParamIDs : ParamID { u_tiling = 0, v_tiling, u_offset, v_offset, w_angle, wrap };
    static constexpr Class_ID kClassID{0x7A3B0C21, 0x1E5D4F60};

    StdUVGen();

    AColor EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) override;
    void GetUV(ShadeContext& sc, Point2& uv, Point2& duv) override;
    void GetUVTransform(Matrix3& uvtrans) override;
    void SetTextureTiling(int tiling) override;
    int GetTextureTiling() override;

    void SetUScl(float v, TimeValue t);
    void SetVScl(float v, TimeValue t);
    void SetUOffs(float v, TimeValue t);
    void SetVOffs(float v, TimeValue t);
    void SetWAng(float degrees, TimeValue t);

    void Update(TimeValue t, Interval& valid) override;
    void Reset() override;
    Interval Validity(TimeValue t) override;

    Class_ID ClassID() override { return kClassID; }
    void GetClassName(MSTR& s) override { s = L"UVGen"; }
    int NumRefs() override { return 1; }
    SClass_ID RefTargetSuperClassID(int) override { return PARAMETER_BLOCK2_CLASS_ID; }
    RefTargetHandle GetReference(int i) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    MSTR SubAnimName(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override;
    RefTargetHandle Clone(RemapDir& remap) override;

protected:
    void SetReference(int i, RefTargetHandle target) override;

private:
    struct Mapping {
        float uScale = 1, vScale = 1, uOffset = 0, vOffset = 0, cosA = 1, sinA = 0;
        bool wrap = true;
    };
    // The block's values at the last Update, read without touching the block so
    // that render threads only read.
    Mapping mapping_;
    IParamBlock2* pblock_ = nullptr;

    // The mapped coordinates of the point, and the footprint of its pixel in them.
    Point2 coordinatesAt(ShadeContext& sc);
    Point2 footprintAt(ShadeContext& sc);
};
