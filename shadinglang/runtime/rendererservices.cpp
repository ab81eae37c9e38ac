/*
 * Supplies the default answers of RendererServices. Matrix, attribute, userdata, point-cloud,
 * trace and message queries answer false or zero. The timed matrix overloads fall back to the
 * untimed ones, and inverse matrices invert whatever the virtual get_matrix returns. Texture, 3D
 * texture, environment and texture-info queries go to the texture system picked by texturesys().
 * When a lookup fails, the texture system's error becomes the caller's message. The UDIM form of
 * get_texture_info first finds the tile's own file, then answers through the plain virtual
 * overload, so a renderer that overrides only that overload still answers for tiles.
 */
#include "shadinglang/runtime/rendererservices.h"

#include "shadinglang/imageio/image_files.h"

#include <cmath>

namespace OSL {

// By default no transformation is known by name, so every named lookup fails and leaves result
// untouched.
bool RendererServices::get_matrix(ShaderGlobals*, Matrix44&, ustring) { return false; }
// The time is dropped and the call goes through the virtual untimed overload, so a renderer that
// overrides only that one gives its static matrix to timed queries.
bool RendererServices::get_matrix(ShaderGlobals* sg, Matrix44& result, ustring from, float)
{
    return get_matrix(sg, result, from);
}
bool RendererServices::get_matrix(ShaderGlobals*, Matrix44&, TransformationPtr) { return false; }
bool RendererServices::get_matrix(ShaderGlobals* sg, Matrix44& result, TransformationPtr xform,
                                  float)
{
    return get_matrix(sg, result, xform);
}
// The inverse is built from the forward matrix through the virtual get_matrix, so overriding
// get_matrix is enough to answer inverse queries too; a failed forward lookup returns false before
// any inversion.
bool RendererServices::get_inverse_matrix(ShaderGlobals* sg, Matrix44& result, ustring to)
{
    if (!get_matrix(sg, result, to))
        return false;
    result.invert();
    return true;
}
bool RendererServices::get_inverse_matrix(ShaderGlobals* sg, Matrix44& result, ustring to,
                                          float time)
{
    if (!get_matrix(sg, result, to, time))
        return false;
    result.invert();
    return true;
}
bool RendererServices::get_inverse_matrix(ShaderGlobals* sg, Matrix44& result,
                                          TransformationPtr xform)
{
    if (!get_matrix(sg, result, xform))
        return false;
    result.invert();
    return true;
}
bool RendererServices::get_inverse_matrix(ShaderGlobals* sg, Matrix44& result,
                                          TransformationPtr xform, float time)
{
    if (!get_matrix(sg, result, xform, time))
        return false;
    result.invert();
    return true;
}
// No transformation is done by default: Pout is left unwritten and false is returned for any
// number of points.
bool RendererServices::transform_points(ShaderGlobals*, ustring, ustring, float, const Vec3*,
                                        Vec3*, int, TypeDesc::VECSEMANTICS)
{
    return false;
}
// No attribute is known by default, so val is never written and the shader sees the lookup fail.
bool RendererServices::get_attribute(ShaderGlobals*, bool, ustring, TypeDesc, ustring, void*)
{
    return false;
}
bool RendererServices::get_array_attribute(ShaderGlobals*, bool, ustring, TypeDesc, ustring, int,
                                           void*)
{
    return false;
}
// No userdata is available by default; has_userdata agrees with get_userdata by also answering
// false.
bool RendererServices::get_userdata(bool, ustring, TypeDesc, ShaderGlobals*, void*) { return false; }
bool RendererServices::has_userdata(ustring, TypeDesc, ShaderGlobals*) { return false; }

// A texture system set explicitly wins. The shared default is used only after
// use_default_texturesys() has been called, and nullptr means every texture lookup fails.
TextureSystem* RendererServices::texturesys() const
{
    return m_texturesys ? m_texturesys : m_default_texturesys ? default_texturesys() : nullptr;
}

// The initialising lambda runs once per process under the rules for function-local statics, so
// concurrent first lookups create and configure only one shared system. A null result is kept too
// and is not asked for again.
TextureSystem* RendererServices::default_texturesys()
{
    static TextureSystem* const shared = [] {
        TextureSystem* ts = zosl::imageio::sharedTextureSystem();
        // Images that are not pre-filtered into levels get them built on
        // first use, so that a lookup's filter footprint blurs them as it
        // would a MIP-mapped file.
        if (ts)
            ts->attribute("automip", 1);
        return ts;
    }();
    return shared;
}

bool RendererServices::texture(ustring filename, TextureOpt& options, ShaderGlobals*, float s,
                               float t, float dsdx, float dtdx, float dsdy, float dtdy,
                               int nchannels, float* result, float* dresultds, float* dresultdt,
                               ustring* errormessage)
{
    // With no texture system the lookup fails and touches neither result nor errormessage.
    TextureSystem* ts = texturesys();
    if (!ts)
        return false;
    bool ok = ts->texture(filename, options, s, t, dsdx, dtdx, dsdy, dtdy, nchannels,
                                    result, dresultds, dresultdt);
    // geterror() also takes the pending error out of the texture system. An empty error still gets
    // a generic text, so a failed lookup always reports something when the caller asks for a
    // message.
    if (!ok && errormessage) {
        std::string err = ts->geterror();
        *errormessage = err.empty() ? ustring("texture lookup failed") : ustring(err);
    }
    return ok;
}

bool RendererServices::texture3d(ustring filename, TextureOpt& options, ShaderGlobals*,
                                 const Vec3& P, const Vec3& dPdx, const Vec3& dPdy,
                                 const Vec3& dPdz, int nchannels, float* result,
                                 float* dresultds, float* dresultdt, float* dresultdr,
                                 ustring* errormessage)
{
    TextureSystem* ts = texturesys();
    if (!ts)
        return false;
    bool ok = ts->texture3d(filename, options, P, dPdx, dPdy, dPdz, nchannels, result,
                                      dresultds, dresultdt, dresultdr);
    if (!ok && errormessage) {
        std::string err = ts->geterror();
        *errormessage = err.empty() ? ustring("texture3d lookup failed") : ustring(err);
    }
    return ok;
}

bool RendererServices::environment(ustring filename, TextureOpt& options, ShaderGlobals*,
                                   const Vec3& R, const Vec3& dRdx, const Vec3& dRdy,
                                   int nchannels, float* result, float* dresultds,
                                   float* dresultdt, ustring* errormessage)
{
    TextureSystem* ts = texturesys();
    if (!ts)
        return false;
    bool ok = ts->environment(filename, options, R, dRdx, dRdy, nchannels, result,
                                        dresultds, dresultdt);
    if (!ok && errormessage) {
        std::string err = ts->geterror();
        *errormessage = err.empty() ? ustring("environment lookup failed") : ustring(err);
    }
    return ok;
}

bool RendererServices::get_texture_info(ShaderGlobals*, ustring filename, int subimage,
                                        ustring dataname, TypeDesc datatype, void* data)
{
    TextureSystem* ts = texturesys();
    if (!ts)
        return false;
    bool ok = ts->get_texture_info(filename, subimage, dataname, datatype, data);
    if (!ok)
        (void)ts->geterror();  // keep the texture system's error queue empty
    return ok;
}

bool RendererServices::get_texture_info(ShaderGlobals* sg, ustring filename, float s, float t,
                                        int subimage, ustring dataname, TypeDesc datatype,
                                        void* data)
{
    TextureSystem* ts = texturesys();
    // Only a UDIM pattern needs resolving. A plain filename, or a missing texture system, goes
    // straight to the plain query, which fails by itself when there is no system.
    if (ts && ts->is_udim(filename)) {
        // Coordinates past the integer range (or not numbers at all) name no
        // tile; converting them to a tile index would be undefined.
        const float limit = 1.0e9f;
        // The test is written as a negated less-than so that NaN, which fails every comparison, is
        // rejected as well. For example, s = 1e10 or s = NaN both return false here.
        if (!(std::fabs(s) < limit && std::fabs(t) < limit))
            return false;
        TextureSystem::TextureHandle* tile = ts->resolve_udim(filename, s, t);
        if (!tile) {
            (void)ts->geterror();
            return false;  // the set is sparse and has no tile here
        }
        // The rest of the query uses the resolved tile's own file name. An empty name from the
        // handle means there is no file to ask about.
        filename = ts->filename_from_handle(tile);
        if (filename.empty())
            return false;
    }
    // This is a virtual call, so a derived renderer's plain get_texture_info answers for the
    // resolved tile as well.
    return get_texture_info(sg, filename, subimage, dataname, datatype, data);
}

// No point cloud is available by default: every search finds zero points and fills none of the
// output arrays.
int RendererServices::pointcloud_search(ShaderGlobals*, ustring, const Vec3&, float, int, bool,
                                        size_t*, float*, int)
{
    return 0;
}
int RendererServices::pointcloud_get(ShaderGlobals*, ustring, size_t*, int, ustring, TypeDesc,
                                     void*)
{
    return 0;
}
bool RendererServices::pointcloud_write(ShaderGlobals*, ustring, const Vec3&, int,
                                        const ustring*, const TypeDesc*, const void**)
{
    return false;
}
// No tracing support by default; false is returned for every ray, whatever the options.
bool RendererServices::trace(TraceOpt&, ShaderGlobals*, const Vec3&, const Vec3&, const Vec3&,
                             const Vec3&, const Vec3&, const Vec3&)
{
    return false;
}
// No message is found by default, so val is left unwritten.
bool RendererServices::getmessage(ShaderGlobals*, ustring, ustring, TypeDesc, void*, bool)
{
    return false;
}

}  // namespace OSL
