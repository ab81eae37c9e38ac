/*
 * Registers the Checker texture class with two animatable colour parameters, caches their values
 * in paramsChanged and returns one of them for each UV lookup.
 */
#include "platform/host/checker.h"

#include <cmath>

#include "platform/host/classdesc.h"
#include "platform/host/paramblock.h"

namespace {

class CheckerClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new Checker(); }
    const MCHAR* ClassName() override { return L"Checker"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return Checker::kClassID; }
    const MCHAR* Category() override { return L"2D Maps"; }
};

CheckerClassDesc& classDesc() {
    static CheckerClassDesc desc;
    return desc;
}

ParamBlockDesc2* blockDesc() {
    static ParamBlockDesc2* desc = [] {
        auto* d = new ParamBlockDesc2(0, L"Checker Parameters", 0, &classDesc(), P_AUTO_CONSTRUCT, 0);
        d->AddParam(Checker::color1, L"color1", TYPE_RGBA, P_ANIMATABLE).Default(Color(0.f, 0.f, 0.f));
        d->AddParam(Checker::color2, L"color2", TYPE_RGBA, P_ANIMATABLE).Default(Color(1.f, 1.f, 1.f));
        return d;
    }();
    return desc;
}

} // namespace

ClassDesc* GetCheckerDesc() {
    blockDesc();
    return &classDesc();
}

Checker::Checker() {
    // Makes sure both descriptors exist before init uses the block descriptor.
    GetCheckerDesc();
    init(blockDesc());
}

AColor Checker::lookup(float u, float v, float, float) const {
    // Floor keeps the pattern going below zero: u = -0.3, v = 0.2 gives -1 + 0 = -1, whose
    // remainder -1 is not 0, so color2, just as u = 0.3, v = 0.7 gives 0 + 1 = 1.
    const long cell = long(std::floor(u * 2.0f)) + long(std::floor(v * 2.0f));
    return AColor(cell % 2 == 0 ? c1_ : c2_, 1.0f);
}

void Checker::paramsChanged(TimeValue t) {
    if (!pblock_) return;
    // The colours are read at time t here and kept, so lookup never touches the parameter block.
    c1_ = pblock_->GetColor(color1, t);
    c2_ = pblock_->GetColor(color2, t);
}

RefTargetHandle Checker::Clone(RemapDir& remap) {
    auto* copy = new Checker();
    cloneInto(copy, remap);
    return copy;
}
