#pragma once
// Texmap: a texture map. Renderers call EvalColor (and the mono and normal
// perturbation forms) with a shade context; the map usually maps the context to
// (u, v) through its UV generator and looks itself up there.
#include "platform/host/color.h"
#include "platform/host/matrix3.h"
#include "platform/host/mtlbase.h"

class ShadeContext;
class UVGen;

class Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }

    virtual AColor EvalColor(ShadeContext& sc) = 0;
    virtual float EvalMono(ShadeContext& sc) {
        const AColor c = EvalColor(sc);
        return (c.r + c.g + c.b) / 3.0f;
    }
    virtual Point3 EvalNormalPerturb(ShadeContext& sc) = 0;
    virtual void GetUVTransform(Matrix3& uvtrans) { uvtrans.IdentityMatrix(); }
    virtual UVGen* GetTheUVGen() { return nullptr; }
};
