#pragma once
// The per-point state a renderer hands to the shading system for one execution.

#include "shadinglang/runtime/oslconfig.h"

namespace OSL {

struct ClosureColor;
class ShadingContext;
class RendererServices;

struct ShaderGlobals {
    Vec3 P, dPdx, dPdy;      // position and its screen derivatives
    Vec3 dPdz;               // volume tangent
    Vec3 I, dIdx, dIdy;      // incident direction and derivatives
    Vec3 N;                  // shading normal
    Vec3 Ng;                 // geometric normal
    float u, dudx, dudy;     // surface parameter u and derivatives
    float v, dvdx, dvdy;     // surface parameter v and derivatives
    Vec3 dPdu, dPdv;         // surface tangents
    float time;              // sample time
    float dtime;             // shutter interval
    Vec3 dPdtime;            // motion of P over the shutter
    Vec3 Ps, dPsdx, dPsdy;   // light point and derivatives

    void* renderstate;       // renderer's own per-point state
    void* tracedata;         // renderer's ray data
    void* objdata;           // renderer's object data
    ShadingContext* context; // filled by the shading system during execution
    RendererServices* renderer;  // filled by the shading system during execution

    TransformationPtr object2common;
    TransformationPtr shader2common;

    ClosureColor* Ci;        // closure result

    float surfacearea;
    int raytype;
    int flipHandedness;
    int backfacing;
};

}  // namespace OSL
