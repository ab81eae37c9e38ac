/*
 * Provides the shared plumbing of UV-mapped texture maps: reference 0 holds the parameter block
 * and reference 1 the UV generator. Colour evaluation hands this object to the generator as its
 * own MapSampler, and the generator calls back into lookup. Subclasses call init to build both
 * references and cloneInto to copy them.
 */
#include "platform/host/uvmappedtexmap.h"

#include "platform/host/paramblock.h"
#include "platform/host/uvgen.h"

void UVMappedTexmap::init(ParamBlockDesc2* desc) {
    ReplaceReference(0, CreateParameterBlock2(desc, this));
    ReplaceReference(1, GetNewDefaultUVGen());
    // Runs after both references are set, so the subclass can read the new block while caching.
    paramsChanged(0);
}

AColor UVMappedTexmap::EvalColor(ShadeContext& sc) {
    if (!uvgen_) return {0.f, 0.f, 0.f, 0.f};
    // Filtering is always requested, so lookup receives the generator's footprint.
    return uvgen_->EvalUVMap(sc, this, TRUE);
}

Point3 UVMappedTexmap::EvalNormalPerturb(ShadeContext&) { return {0.f, 0.f, 0.f}; }

void UVMappedTexmap::GetUVTransform(Matrix3& uvtrans) {
    if (uvgen_)
        uvgen_->GetUVTransform(uvtrans);
    else
        uvtrans.IdentityMatrix();
}

void UVMappedTexmap::Update(TimeValue t, Interval& valid) {
    if (uvgen_) uvgen_->Update(t, valid);
    if (pblock_) valid &= pblock_->GetValidity(t);
    // The generator updates first, so its cache and the interval are current when the subclass
    // refreshes at t.
    paramsChanged(t);
}

void UVMappedTexmap::Reset() {
    if (pblock_) pblock_->ResetAll();
    if (uvgen_) uvgen_->Reset();
}

Interval UVMappedTexmap::Validity(TimeValue t) {
    Interval valid = FOREVER;
    Update(t, valid);
    return valid;
}

RefTargetHandle UVMappedTexmap::GetReference(int i) {
    return i == 0 ? static_cast<RefTargetHandle>(pblock_) : i == 1 ? static_cast<RefTargetHandle>(uvgen_) : nullptr;
}

void UVMappedTexmap::SetReference(int i, RefTargetHandle target) {
    if (i == 0) pblock_ = dynamic_cast<IParamBlock2*>(target);
    if (i == 1) uvgen_ = dynamic_cast<UVGen*>(target);
}

Animatable* UVMappedTexmap::SubAnim(int i) { return GetReference(i); }
MSTR UVMappedTexmap::SubAnimName(int i) { return i == 0 ? MSTR(L"Parameters") : i == 1 ? MSTR(L"Coordinates") : MSTR(); }
IParamBlock2* UVMappedTexmap::GetParamBlock(int i) { return i == 0 ? pblock_ : nullptr; }
IParamBlock2* UVMappedTexmap::GetParamBlockByID(BlockID id) { return pblock_ && pblock_->ID() == id ? pblock_ : nullptr; }

RefResult UVMappedTexmap::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL) {
    // Only block changes trigger a refresh here; the generator reacts to its own block.
    if (message == REFMSG_CHANGE && target == pblock_) paramsChanged(0);
    return REF_SUCCEED;
}

void UVMappedTexmap::cloneInto(UVMappedTexmap* copy, RemapDir& remap) {
    *static_cast<MtlBase*>(copy) = *this;
    copy->ReplaceReference(0, remap.CloneRef(pblock_));
    copy->ReplaceReference(1, remap.CloneRef(uvgen_));
    BaseClone(this, copy, remap);
    copy->paramsChanged(0);
}
