#include "osl/texture_system.h"

ZephraTextureSystem& ZephraTextureSystem::instance() {
    static ZephraTextureSystem system;
    return system;
}

bool ZephraTextureSystem::texture(OIIO::ustring filename, OIIO::TextureOptions& options, OIIO::Runflag*, int, int,
                                  OIIO::VaryingRef<float> s, OIIO::VaryingRef<float> t,
                                  OIIO::VaryingRef<float> dsdx, OIIO::VaryingRef<float> dtdx,
                                  OIIO::VaryingRef<float> dsdy, OIIO::VaryingRef<float> dtdy, int nchannels,
                                  float* result, float* dresultds, float* dresultdt) {
    OIIO::TextureOpt single(options, 0);
    return texture(filename, single, s[0], t[0], dsdx[0], dtdx[0], dsdy[0], dtdy[0], nchannels, result, dresultds,
                   dresultdt);
}
