#pragma once
// Mtl: a material. Renderers call Shade with a shade context and read the
// result from its output; viewports and other host code ask for the standard
// colour and shininess values.
#include "platform/host/color.h"
#include "platform/host/mtlbase.h"

class ShadeContext;

class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }

    virtual void Shade(ShadeContext& sc) = 0;

    virtual Color GetAmbient(int = 0, BOOL = FALSE) { return {0.f, 0.f, 0.f}; }
    virtual Color GetDiffuse(int = 0, BOOL = FALSE) { return {0.5f, 0.5f, 0.5f}; }
    virtual Color GetSpecular(int = 0, BOOL = FALSE) { return {1.f, 1.f, 1.f}; }
    virtual float GetShininess(int = 0, BOOL = FALSE) { return 0.0f; }
    virtual float GetShinStr(int = 0, BOOL = FALSE) { return 0.0f; }
    virtual float GetXParency(int = 0, BOOL = FALSE) { return 0.0f; }
    virtual void SetAmbient(Color, TimeValue) {}
    virtual void SetDiffuse(Color, TimeValue) {}
    virtual void SetSpecular(Color, TimeValue) {}
    virtual void SetShininess(float, TimeValue) {}

    virtual int NumSubMtls() { return 0; }
    virtual Mtl* GetSubMtl(int) { return nullptr; }
};
