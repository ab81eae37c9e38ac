#pragma once
// What a shader asks of the renderer: transformations, attributes, texture
// and environment lookups, traced rays, messages and point clouds. A renderer
// derives from RendererServices and overrides what it can answer; every
// default answers "no".

#include <cstddef>

#include "shadinglang/runtime/oslconfig.h"

namespace OSL {

struct ShaderGlobals;

// Options a shader passes to trace().
struct TraceOpt {
    float mindist = 0.0f;
    float maxdist = 1.0e30f;
    bool shade = false;
    ustring traceset;
};

class RendererServices {
public:
    explicit RendererServices(TextureSystem* texsys = nullptr) : m_texturesys(texsys) {}
    virtual ~RendererServices() = default;

    virtual bool get_matrix(ShaderGlobals* sg, Matrix44& result, ustring from);
    virtual bool get_matrix(ShaderGlobals* sg, Matrix44& result, ustring from, float time);
    virtual bool get_matrix(ShaderGlobals* sg, Matrix44& result, TransformationPtr xform);
    virtual bool get_matrix(ShaderGlobals* sg, Matrix44& result, TransformationPtr xform, float time);
    virtual bool get_inverse_matrix(ShaderGlobals* sg, Matrix44& result, ustring to);
    virtual bool get_inverse_matrix(ShaderGlobals* sg, Matrix44& result, ustring to, float time);
    virtual bool get_inverse_matrix(ShaderGlobals* sg, Matrix44& result, TransformationPtr xform);
    virtual bool get_inverse_matrix(ShaderGlobals* sg, Matrix44& result, TransformationPtr xform,
                                    float time);
    virtual bool transform_points(ShaderGlobals* sg, ustring from, ustring to, float time,
                                  const Vec3* Pin, Vec3* Pout, int npoints,
                                  TypeDesc::VECSEMANTICS vectype);
    virtual bool get_attribute(ShaderGlobals* sg, bool derivatives, ustring object, TypeDesc type,
                               ustring name, void* val);
    virtual bool get_array_attribute(ShaderGlobals* sg, bool derivatives, ustring object,
                                     TypeDesc type, ustring name, int index, void* val);
    virtual bool get_userdata(bool derivatives, ustring name, TypeDesc type, ShaderGlobals* sg,
                              void* val);
    virtual bool has_userdata(ustring name, TypeDesc type, ShaderGlobals* sg);
    // Texture lookups; the defaults pass the request on to the texture system.
    virtual bool texture(ustring filename, TextureOpt& options, ShaderGlobals* sg, float s,
                         float t, float dsdx, float dtdx, float dsdy, float dtdy, int nchannels,
                         float* result, float* dresultds, float* dresultdt,
                         ustring* errormessage);
    virtual bool texture3d(ustring filename, TextureOpt& options, ShaderGlobals* sg,
                           const Vec3& P, const Vec3& dPdx, const Vec3& dPdy, const Vec3& dPdz,
                           int nchannels, float* result, float* dresultds, float* dresultdt,
                           float* dresultdr, ustring* errormessage);
    virtual bool environment(ustring filename, TextureOpt& options, ShaderGlobals* sg,
                             const Vec3& R, const Vec3& dRdx, const Vec3& dRdy, int nchannels,
                             float* result, float* dresultds, float* dresultdt,
                             ustring* errormessage);
    virtual bool get_texture_info(ShaderGlobals* sg, ustring filename, int subimage,
                                  ustring dataname, TypeDesc datatype, void* data);
    // The same question about the file a lookup at (s, t) would read: a UDIM
    // pattern names one tile per unit square of texture space. The default
    // asks the texture system for that tile's file and then answers through
    // the query above, so a renderer overriding only that one still answers.
    // A pattern with no tile at (s, t) answers false; a plain name ignores s, t.
    virtual bool get_texture_info(ShaderGlobals* sg, ustring filename, float s, float t,
                                  int subimage, ustring dataname, TypeDesc datatype, void* data);
    virtual int pointcloud_search(ShaderGlobals* sg, ustring filename, const Vec3& center,
                                  float radius, int max_points, bool sort, size_t* out_indices,
                                  float* out_distances, int derivs_offset);
    virtual int pointcloud_get(ShaderGlobals* sg, ustring filename, size_t* indices, int count,
                               ustring attr_name, TypeDesc attr_type, void* out_data);
    virtual bool pointcloud_write(ShaderGlobals* sg, ustring filename, const Vec3& pos,
                                  int nattribs, const ustring* names, const TypeDesc* types,
                                  const void** data);
    virtual bool trace(TraceOpt& options, ShaderGlobals* sg, const Vec3& P, const Vec3& dPdx,
                       const Vec3& dPdy, const Vec3& R, const Vec3& dRdx, const Vec3& dRdy);
    virtual bool getmessage(ShaderGlobals* sg, ustring source, ustring name, TypeDesc type,
                            void* val, bool derivatives);

    // The texture system lookups go to: the one set, or else, once a shading
    // system given none has chosen it, the image library's shared one, made
    // on the first lookup (loading that library is slow, and most runs never
    // read a texture).
    TextureSystem* texturesys() const;
    void set_texturesys(TextureSystem* ts) { m_texturesys = ts; }
    void use_default_texturesys() { m_default_texturesys = true; }
    bool has_texturesys() const { return m_texturesys || m_default_texturesys; }
    static TextureSystem* default_texturesys();

private:
    TextureSystem* m_texturesys;
    bool m_default_texturesys = false;
};

}  // namespace OSL
