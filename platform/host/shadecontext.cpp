#include "platform/host/shadecontext.h"

#include <cmath>

#include "platform/host/renderglobalcontext.h"

Point3 ShadeContext::ReflectVector() {
    const Point3 v = V(), n = Normal();
    return v - n * (2.0f * DotProd(v, n));
}

Point3 ShadeContext::RefractVector(float ior) {
    // Snell's law for a view vector pointing at the surface; total internal
    // reflection falls back to the reflected direction.
    const Point3 v = V(), n = Normal();
    const float cosi = -DotProd(v, n);
    const float eta = backFace ? ior : (ior != 0.0f ? 1.0f / ior : 1.0f);
    const float k = 1.0f - eta * eta * (1.0f - cosi * cosi);
    if (k < 0.0f) return ReflectVector();
    return v * eta + n * (eta * cosi - std::sqrt(k));
}

int ShadeContext::NRenderElements() { return globContext ? globContext->NRenderElements() : 0; }

IRenderElement* ShadeContext::GetRenderElement(int n) { return globContext ? globContext->GetRenderElement(n) : nullptr; }
