#pragma once
// UVMappedTexmap: the common frame of the host's own texture maps: a parameter
// block (reference 0) and a standard UV generator (reference 1); EvalColor maps
// the shade context through the generator and looks the map up at (u, v).
#include "platform/host/mapsampler.h"
#include "platform/host/texmap.h"

class IParamBlock2;
class ParamBlockDesc2;

class UVMappedTexmap : public Texmap, private MapSampler {
public:
    AColor EvalColor(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    UVGen* GetTheUVGen() override { return uvgen_; }
    void GetUVTransform(Matrix3& uvtrans) override;

    void Update(TimeValue t, Interval& valid) override;
    void Reset() override;
    Interval Validity(TimeValue t) override;

    int NumRefs() override { return 2; }
    SClass_ID RefTargetSuperClassID(int i) override { return i == 0 ? PARAMETER_BLOCK2_CLASS_ID : UVGEN_CLASS_ID; }
    RefTargetHandle GetReference(int i) override;
    int NumSubs() override { return 2; }
    Animatable* SubAnim(int i) override;
    MSTR SubAnimName(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override;

protected:
    // Builds the block from desc and a new UV generator.
    void init(ParamBlockDesc2* desc);
    // Copies the base data and clones both references into copy.
    void cloneInto(UVMappedTexmap* copy, RemapDir& remap);
    void SetReference(int i, RefTargetHandle target) override;
    // The map's colour at (u, v); du and dv are the footprint (0 when unfiltered).
    virtual AColor lookup(float u, float v, float du, float dv) const = 0;
    // The block's parameters changed (or Update ran at t): refresh cached values.
    virtual void paramsChanged(TimeValue t) = 0;

    IParamBlock2* pblock_ = nullptr;
    UVGen* uvgen_ = nullptr;

private:
    AColor Sample(ShadeContext&, float u, float v) override { return lookup(u, v, 0.0f, 0.0f); }
    AColor SampleFilter(ShadeContext&, float u, float v, float du, float dv) override { return lookup(u, v, du, dv); }
};
