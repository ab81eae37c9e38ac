#pragma once
// MapSampler: what a UV generator calls back with the (u, v) it computed for a
// shade context; texture maps implement it to look themselves up there.
#include "platform/host/color.h"

class ShadeContext;

class MapSampler {
public:
    virtual ~MapSampler() = default;
    virtual AColor Sample(ShadeContext& sc, float u, float v) = 0;
    virtual AColor SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) = 0;
    virtual float SampleMono(ShadeContext& sc, float u, float v) {
        const AColor c = Sample(sc, u, v);
        return (c.r + c.g + c.b) / 3.0f;
    }
    virtual float SampleMonoFilter(ShadeContext& sc, float u, float v, float du, float dv) {
        const AColor c = SampleFilter(sc, u, v, du, dv);
        return (c.r + c.g + c.b) / 3.0f;
    }
    virtual void SetTileNumbers(int, int) {}
};
