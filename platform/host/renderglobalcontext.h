#pragma once
// RenderGlobalContext: what a render as a whole tells the shade contexts (the
// renderer, camera transforms, time, render elements).
#include <vector>

#include "platform/host/matrix3.h"
#include "platform/host/maxtypes.h"

class IRenderElement;
class ClassDesc;

class RenderGlobalContext {
public:
    virtual ~RenderGlobalContext() = default;

    ClassDesc* renderer = nullptr;  // the renderer's class, when known
    Matrix3 camToWorld;
    Matrix3 worldToCam;
    TimeValue time = 0;
    int devWidth = 0, devHeight = 0;
    std::vector<IRenderElement*> renderElements;

    virtual int NRenderElements() { return int(renderElements.size()); }
    virtual IRenderElement* GetRenderElement(int n) {
        return n >= 0 && n < NRenderElements() ? renderElements[size_t(n)] : nullptr;
    }
};
