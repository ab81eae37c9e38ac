#pragma once
// Checker: the host's checker texture map. Two colours, color1 and color2, in a
// two-by-two pattern over the unit UV square: color1 where floor(2u) + floor(2v)
// is even. Its coordinates come from its own UV generator.
#include "platform/host/uvmappedtexmap.h"

class Checker : public UVMappedTexmap {
public:
    enum ParamIDs : ParamID { color1 = 0, color2 = 1 };
    static constexpr Class_ID kClassID{0x3C1E6A02, 0x5B7D0911};

    Checker();
    Class_ID ClassID() override { return kClassID; }
    void GetClassName(MSTR& s) override { s = L"Checker"; }
    RefTargetHandle Clone(RemapDir& remap) override;

protected:
    AColor lookup(float u, float v, float du, float dv) const override;
    void paramsChanged(TimeValue t) override;

private:
    Color c1_, c2_;
};
