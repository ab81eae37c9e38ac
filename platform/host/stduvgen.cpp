/*
 * Implements the standard UV generator over one animatable parameter block, whose descriptor is
 * built on first use. Update reads the block at a time and caches the tiling, the offsets, the
 * cosine and sine of the angle, and the wrap flag in mapping_. GetUV, EvalUVMap, GetUVTransform
 * and GetTextureTiling read only that cache. The constructor, NotifyRefChanged and Clone fill the
 * cache; the setters only write the block, so the cache follows them once Update runs.
 */
#include "platform/host/stduvgen.h"

#include <cmath>
#include <numbers>

#include "platform/host/classdesc.h"
#include "platform/host/mapsampler.h"
#include "platform/host/paramblock.h"
#include "platform/host/shadecontext.h"

namespace {

class StdUVGenClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    void* Create(BOOL) override { return new StdUVGen(); }
    const MCHAR* ClassName() override { return L"UVGen"; }
    const MCHAR* InternalName() override { return L"StdUVGen"; }
    SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }
    Class_ID ClassID() override { return StdUVGen::kClassID; }
    const MCHAR* Category() override { return L""; }
};

StdUVGenClassDesc& classDesc() {
    static StdUVGenClassDesc desc;
    return desc;
}

ParamBlockDesc2& blockDesc() {
    // Built once on first call and kept for the program's life; it names classDesc as its owner,
    // so the class descriptor exists before the block descriptor does.
    static ParamBlockDesc2* desc = [] {
        auto* d = new ParamBlockDesc2(0, L"Coordinates", 0, &classDesc(), P_AUTO_CONSTRUCT, 0);
        d->AddParam(StdUVGen::u_tiling, L"u_tiling", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
        d->AddParam(StdUVGen::v_tiling, L"v_tiling", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
        d->AddParam(StdUVGen::u_offset, L"u_offset", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
        d->AddParam(StdUVGen::v_offset, L"v_offset", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
        d->AddParam(StdUVGen::w_angle, L"w_angle", TYPE_ANGLE, P_ANIMATABLE).Default(0.0f);
        d->AddParam(StdUVGen::wrap, L"wrap", TYPE_BOOL, 0).Default(true);
        return d;
    }();
    return *desc;
}

} // namespace

ClassDesc* GetStdUVGenDesc() {
    blockDesc();
    return &classDesc();
}

UVGen* GetNewDefaultUVGen() { return new StdUVGen(); }

StdUVGen::StdUVGen() {
    // Makes sure both descriptors exist before the block is created from blockDesc; Update(0) then
    // fills mapping_, so evaluation works before any change notification arrives.
    GetStdUVGenDesc();
    ReplaceReference(0, CreateParameterBlock2(&blockDesc(), this));
    Interval valid = FOREVER;
    Update(0, valid);
}

RefTargetHandle StdUVGen::GetReference(int i) { return i == 0 ? pblock_ : nullptr; }

void StdUVGen::SetReference(int i, RefTargetHandle target) {
    if (i == 0) pblock_ = dynamic_cast<IParamBlock2*>(target);
}

Animatable* StdUVGen::SubAnim(int i) { return i == 0 ? pblock_ : nullptr; }
MSTR StdUVGen::SubAnimName(int i) { return i == 0 ? MSTR(L"Coordinates") : MSTR(); }
IParamBlock2* StdUVGen::GetParamBlock(int i) { return i == 0 ? pblock_ : nullptr; }
IParamBlock2* StdUVGen::GetParamBlockByID(BlockID id) { return pblock_ && pblock_->ID() == id ? pblock_ : nullptr; }

void StdUVGen::Update(TimeValue t, Interval& valid) {
    if (!pblock_) return;
    Mapping m;
    m.uScale = pblock_->GetFloat(u_tiling, t);
    m.vScale = pblock_->GetFloat(v_tiling, t);
    m.uOffset = pblock_->GetFloat(u_offset, t);
    m.vOffset = pblock_->GetFloat(v_offset, t);
    // Degrees to radians: a w_angle of 90 gives cosA of about 0 and sinA of 1.
    const float radians = pblock_->GetFloat(w_angle, t) * std::numbers::pi_v<float> / 180.0f;
    m.cosA = std::cos(radians);
    m.sinA = std::sin(radians);
    m.wrap = pblock_->GetInt(wrap, t) != 0;
    mapping_ = m;
    valid &= pblock_->GetValidity(t);
}

void StdUVGen::Reset() {
    if (pblock_) pblock_->ResetAll();
}

Interval StdUVGen::Validity(TimeValue t) {
    Interval valid = FOREVER;
    Update(t, valid);
    return valid;
}

// Rotates about the tile centre (0.5, 0.5), then scales and offsets. With a 90 degree angle, uvw
// (1, 0.5) gives cu 0.5 and cv 0, so ru is 0.5 and rv is 1.0; a tiling of 2 then yields (1.0,
// 2.0).
Point2 StdUVGen::coordinatesAt(ShadeContext& sc) {
    const Mapping& m = mapping_;
    const Point3 uvw = sc.UVW(GetMapChannel());
    const float cu = uvw.x - 0.5f, cv = uvw.y - 0.5f;
    const float ru = m.cosA * cu - m.sinA * cv + 0.5f;
    const float rv = m.sinA * cu + m.cosA * cv + 0.5f;
    return {ru * m.uScale + m.uOffset, rv * m.vScale + m.vOffset};
}

Point2 StdUVGen::footprintAt(ShadeContext& sc) {
    const Mapping& m = mapping_;
    const Point3 d = sc.DUVW(GetMapChannel());
    // Derivatives of a rotated footprint: the bounding extent of the rotated box.
    const float du = std::fabs(m.cosA) * d.x + std::fabs(m.sinA) * d.y;
    const float dv = std::fabs(m.sinA) * d.x + std::fabs(m.cosA) * d.y;
    // Absolute scales keep the footprint positive when a negative tiling mirrors the map; at 45
    // degrees du is about 0.707 times (d.x + d.y).
    return {du * std::fabs(m.uScale), dv * std::fabs(m.vScale)};
}

void StdUVGen::GetUV(ShadeContext& sc, Point2& uv, Point2& duv) {
    uv = coordinatesAt(sc);
    duv = footprintAt(sc);
}

// An unfiltered sample has no use for the footprint, which costs the
// renderer a screen-derivative solve per point.
AColor StdUVGen::EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter) {
    if (!samp) return {0.f, 0.f, 0.f, 0.f};
    Point2 uv = coordinatesAt(sc);
    // With wrap only the fraction is kept, so 2.3 becomes 0.3 and -0.25 becomes 0.75. Without wrap
    // the edges 0 and 1 are still sampled, and anything beyond them gives transparent black.
    if (mapping_.wrap) {
        uv.x -= std::floor(uv.x);
        uv.y -= std::floor(uv.y);
    } else if (uv.x < 0.0f || uv.x > 1.0f || uv.y < 0.0f || uv.y > 1.0f) {
        return {0.f, 0.f, 0.f, 0.f};
    }
    if (!filter) return samp->Sample(sc, uv.x, uv.y);
    // Wrapping shifts coordinates by whole tiles and leaves their derivatives unchanged, so the
    // footprint is the same either way.
    const Point2 duv = footprintAt(sc);
    return samp->SampleFilter(sc, uv.x, uv.y, duv.x, duv.y);
}

void StdUVGen::GetUVTransform(Matrix3& m) {
    // Composes the steps in the order coordinatesAt applies them: move the centre to the origin,
    // rotate, move back, scale, offset.
    m.IdentityMatrix();
    m.Translate(Point3(-0.5f, -0.5f, 0.0f));
    Matrix3 r;
    r[0] = Point3(mapping_.cosA, mapping_.sinA, 0.0f);
    r[1] = Point3(-mapping_.sinA, mapping_.cosA, 0.0f);
    m *= r;
    m.Translate(Point3(0.5f, 0.5f, 0.0f));
    m.Scale(Point3(mapping_.uScale, mapping_.vScale, 1.0f));
    m.Translate(Point3(mapping_.uOffset, mapping_.vOffset, 0.0f));
}

void StdUVGen::SetTextureTiling(int tiling) {
    // Wrap is one flag: either U_WRAP or V_WRAP turns it on, and mirror flags alone (U_MIRROR is
    // 4) turn it off.
    if (pblock_) pblock_->SetValue(wrap, 0, (tiling & (U_WRAP | V_WRAP)) ? 1 : 0);
}

// Reads the cache, so it reflects the block only as of the last Update.
int StdUVGen::GetTextureTiling() { return mapping_.wrap ? (U_WRAP | V_WRAP) : 0; }

void StdUVGen::SetUScl(float v, TimeValue t) { if (pblock_) pblock_->SetValue(u_tiling, t, v); }
void StdUVGen::SetVScl(float v, TimeValue t) { if (pblock_) pblock_->SetValue(v_tiling, t, v); }
void StdUVGen::SetUOffs(float v, TimeValue t) { if (pblock_) pblock_->SetValue(u_offset, t, v); }
void StdUVGen::SetVOffs(float v, TimeValue t) { if (pblock_) pblock_->SetValue(v_offset, t, v); }
void StdUVGen::SetWAng(float degrees, TimeValue t) { if (pblock_) pblock_->SetValue(w_angle, t, degrees); }

RefResult StdUVGen::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL) {
    // A change from the block re-caches the values at time 0, whatever time the change was made
    // at.
    if (message == REFMSG_CHANGE && target == pblock_) {
        Interval valid = FOREVER;
        Update(0, valid);
    }
    return REF_SUCCEED;
}

RefTargetHandle StdUVGen::Clone(RemapDir& remap) {
    // The new object builds its own block in the constructor; ReplaceReference then swaps in the
    // remapped clone of this object's block.
    auto* copy = new StdUVGen();
    *static_cast<MtlBase*>(copy) = *this;
    copy->ReplaceReference(0, remap.CloneRef(pblock_));
    BaseClone(this, copy, remap);
    // The cache is copied directly, so the clone evaluates like the original before any Update.
    copy->mapping_ = mapping_;
    return copy;
}
