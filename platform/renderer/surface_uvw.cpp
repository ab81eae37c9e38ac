#include "platform/renderer/surface_uvw.h"

#include "platform/renderer/context.h"

namespace ZephraUtils {

SurfaceUVWProvider& SurfaceUVWProvider::instance() {
    static SurfaceUVWProvider provider;
    return provider;
}

// Channel 1 is the surface's own parameterisation, channel 2 its object-space
// position; other channels read as channel 1.
Vector SurfaceUVWProvider::getUVW(const ZephraContext& rc, int channel) { return rc.uvw[channel == 2 ? 1 : 0]; }

void SurfaceUVWProvider::getUVWDerivs(const ZephraContext& rc, int channel, Vector dP[3]) {
    if (channel == 2) {
        dP[0] = {1, 0, 0};
        dP[1] = {0, 1, 0};
        dP[2] = {0, 0, 1};
        return;
    }
    dP[0] = rc.dPdu;
    dP[1] = rc.dPdv;
    dP[2] = rc.origNormal;
}

// Solves dP/dx = du/dx dPdu + dv/dx dPdv in the least-squares sense.
void SurfaceUVWProvider::getUVWScreenDerivs(const ZephraContext& rc, int channel, Vector& dx, Vector& dy) {
    Vector a = rc.dPdu, b = rc.dPdv;
    if (channel == 2) {
        dx = rc.dPdx;
        dy = rc.dPdy;
        return;
    }
    float aa = dot(a, a), ab = dot(a, b), bb = dot(b, b);
    float det = aa * bb - ab * ab;
    dx = dy = Vector();
    if (!(det > 1e-20f))
        return;
    auto solve = [&](const Vector& d) {
        float da = dot(d, a), db = dot(d, b);
        return Vector((da * bb - db * ab) / det, (db * aa - da * ab) / det, 0.0f);
    };
    dx = solve(rc.dPdx);
    dy = solve(rc.dPdy);
}

} // namespace ZephraUtils
