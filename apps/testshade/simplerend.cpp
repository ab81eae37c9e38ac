/*
 * Answers the shading system's questions on behalf of testshade. Transforms come from a map of
 * named matrices, or from a built-in camera chain built from an identity world-to-camera matrix, a
 * 90-degree field of view, near and far clip distances, and the grid resolution set by
 * camera_params. Attributes cover fixed camera facts and the index of the point being shaded,
 * which is read from a PointState passed as the render state. User data is looked up in order: s
 * and t taken from u and v, then grid-dependent "red", "green" and "blue", then the list filled
 * through userdata(). Matrix requests and attribute requests fall back on one another where a name
 * is not found first.
 */
#include "simplerend.h"

#include <cmath>
#include <cstring>

namespace testshade {

using namespace OSL;

// Interned once so that each comparison is a pointer compare rather than a string compare.
static const ustring u_camera("camera"), u_screen("screen"), u_NDC("NDC"), u_raster("raster"),
    u_perspective("perspective");

// With an identity world-to-camera matrix, camera space coincides with world space.
SimpleRenderer::SimpleRenderer() { m_world_to_camera.makeIdentity(); }

void SimpleRenderer::camera_params(int xres, int yres)
{
    m_xres = xres;
    m_yres = yres;
}

void SimpleRenderer::name_transform(const char* name, const Matrix44& m) { m_named[ustring(name)] = m; }

bool SimpleRenderer::get_matrix(ShaderGlobals*, Matrix44& result, TransformationPtr xform)
{
    // xform is read as a pointer to a Matrix44; a null one means there is no transform to give.
    if (!xform)
        return false;
    result = *static_cast<const Matrix44*>(xform);
    return true;
}

bool SimpleRenderer::get_matrix(ShaderGlobals* sg, Matrix44& result, ustring from)
{
    // Named transforms are checked first, so name_transform("camera", ...) replaces the built-in
    // camera space.
    auto it = m_named.find(from);
    if (it != m_named.end()) {
        result = it->second;
        return true;
    }
    if (from == u_camera || from == u_screen || from == u_NDC || from == u_raster) {
        // The built-in spaces are defined only as world-to-space matrices, so the space-to-world
        // matrix is the inverse of that one.
        if (!get_inverse_matrix(sg, result, from))
            return false;
        result.invert();
        return true;
    }
    return false;
}

bool SimpleRenderer::get_inverse_matrix(ShaderGlobals*, Matrix44& result, ustring to)
{
    if (to == u_camera || to == u_screen || to == u_NDC || to == u_raster) {
        // Matrices multiply on the right, so each stage applies after the previous one: world,
        // camera, screen, NDC, raster.
        Matrix44 M = m_world_to_camera;
        if (to != u_camera) {
            float depthrange = m_yon - m_hither;
            float tanhalffov = std::tan(0.5f * m_fov * float(M_PI) / 180.0f);
            // With the default 90-degree fov, tanhalffov is 1, so x and y pass unscaled before the
            // divide by depth. After that divide, z maps hither to 0 and yon to 1.
            Matrix44 camera_to_screen(1 / tanhalffov, 0, 0, 0, 0, 1 / tanhalffov, 0, 0, 0, 0,
                                      m_yon / depthrange, 1, 0, 0, -m_yon * m_hither / depthrange, 0);
            M = M * camera_to_screen;
            if (to == u_NDC || to == u_raster) {
                float left = -1.0f, width = 2.0f, bottom = -1.0f, height = 2.0f;
                // Maps the screen window [-1,1] to [0,1]: x becomes (x+1)/2.
                Matrix44 screen_to_ndc(1 / width, 0, 0, 0, 0, 1 / height, 0, 0, 0, 0, 1, 0,
                                       -left / width, -bottom / height, 0, 1);
                M = M * screen_to_ndc;
                if (to == u_raster) {
                    // Scales NDC by the resolution. With a 640 by 480 grid, NDC (0.5, 0.5) lands
                    // at raster (320, 240).
                    Matrix44 ndc_to_raster(float(m_xres), 0, 0, 0, 0, float(m_yres), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
                    M = M * ndc_to_raster;
                }
            }
        }
        result = M;
        return true;
    }
    auto it = m_named.find(to);
    if (it == m_named.end())
        return false;
    // The inverse of what get_matrix returns for the same name.
    result = it->second.inverse();
    return true;
}

template<typename T> static bool put(TypeDesc want, TypeDesc have, void* val, const T* src)
{
    // Types must match exactly, array length included. For example, camera:resolution read as
    // int[2] succeeds, but read as float[2] or int it fails.
    if (want != have)
        return false;
    std::memcpy(val, src, have.size());
    return true;
}

bool SimpleRenderer::get_attribute(ShaderGlobals* sg, bool derivatives, ustring object, TypeDesc type,
                                   ustring name, void* val)
{
    // Names are compared as std::string, one after another in this order.
    std::string n = name.string();
    if (n == "osl:version") {
        int v = 11312;
        return put(type, TypeInt, val, &v);
    }
    if (n == "shading:index") {
        // renderstate holds the PointState of the point being shaded; without one there is no
        // index to give.
        auto* ps = static_cast<const PointState*>(sg->renderstate ? sg->renderstate : nullptr);
        if (!ps)
            return false;
        return put(type, TypeInt, val, &ps->index);
    }
    if (n == "camera:resolution") {
        int r[2] = {m_xres, m_yres};
        return put(type, TypeDesc(TypeDesc::INT, 2), val, r);
    }
    if (n == "camera:projection") {
        ustring p = u_perspective;
        return put(type, TypeString, val, &p);
    }
    if (n == "camera:pixelaspect") {
        float a = 1.0f;
        return put(type, TypeFloat, val, &a);
    }
    if (n == "camera:screen_window") {
        float w[4] = {-1, -1, 1, 1};
        return put(type, TypeDesc(TypeDesc::FLOAT, 4), val, w);
    }
    if (n == "camera:fov")
        return put(type, TypeFloat, val, &m_fov);
    if (n == "camera:clip") {
        float c[2] = {m_hither, m_yon};
        return put(type, TypeDesc(TypeDesc::FLOAT, 2), val, c);
    }
    if (n == "camera:clip_near")
        return put(type, TypeFloat, val, &m_hither);
    if (n == "camera:clip_far")
        return put(type, TypeFloat, val, &m_yon);
    if (n == "camera:shutter") {
        float s[2] = {0, 1};
        return put(type, TypeDesc(TypeDesc::FLOAT, 2), val, s);
    }
    if (n == "camera:shutter_open") {
        float s = 0;
        return put(type, TypeFloat, val, &s);
    }
    if (n == "camera:shutter_close") {
        float s = 1;
        return put(type, TypeFloat, val, &s);
    }
    // Any other name asked of no particular object falls through to user data; with an object
    // named, the attribute is not found.
    if (object.empty())
        return get_userdata(derivatives, name, type, sg, val);
    return false;
}

bool SimpleRenderer::get_array_attribute(ShaderGlobals* sg, bool derivatives, ustring object, TypeDesc type,
                                         ustring name, int index, void* val)
{
    (void)sg;
    (void)derivatives;
    (void)object;
    (void)type;
    (void)name;
    (void)index;
    (void)val;
    return false;
}

// Names looked up per point, made once.
static const ustring u_red("red"), u_green("green"), u_blue("blue"), u_s("s"), u_t("t");

// User data that covers only part of the grid, so that shaders can be seen
// keeping their defaults where the renderer has nothing: "red" is u on the
// right half, "green" is v on the left half, "blue" is 1-u on even rows.
bool SimpleRenderer::partial_userdata(bool derivatives, ustring name, const ShaderGlobals& sg, float* f) const
{
    // The row is the point's index divided by the grid width. With xres 4, index 6 is in row 1, an
    // odd row, so "blue" is absent there. get_userdata checks that renderstate is set before
    // calling this.
    int row = static_cast<const PointState*>(sg.renderstate)->index / std::max(1, m_xres);
    float val, dx, dy;
    if (name == u_red && sg.u > 0.5f) {
        val = sg.u, dx = sg.dudx, dy = sg.dudy;
    } else if (name == u_green && sg.u < 0.5f) {
        val = sg.v, dx = sg.dvdx, dy = sg.dvdy;
    } else if (name == u_blue && row % 2 == 0) {
        val = 1.0f - sg.u, dx = -sg.dudx, dy = -sg.dudy;
    } else {
        return false;
    }
    f[0] = val;
    // With derivatives, the x and y derivatives follow the value in f[1] and f[2].
    if (derivatives) {
        f[1] = dx;
        f[2] = dy;
    }
    return true;
}

bool SimpleRenderer::get_userdata(bool derivatives, ustring name, TypeDesc type, ShaderGlobals* sg, void* val)
{
    // "s" and "t" stand for texture coordinates: the surface's u and v.
    if ((name == u_s || name == u_t) && type == TypeFloat && sg) {
        // Only a float request matches s and t, and a request for another type goes on to the list
        // below.
        bool s = name == u_s;
        float* f = static_cast<float*>(val);
        f[0] = s ? sg->u : sg->v;
        if (derivatives) {
            f[1] = s ? sg->dudx : sg->dvdx;
            f[2] = s ? sg->dudy : sg->dvdy;
        }
        return true;
    }
    // A name the grid-dependent set does not cover at this point goes on to the command-line list.
    if (type == TypeFloat && sg && sg->renderstate && partial_userdata(derivatives, name, *sg, static_cast<float*>(val)))
        return true;
    for (const UserData& u : m_userdata) {
        if (u.name != name)
            continue;
        // The first entry with the name decides. A basetype or aggregate mismatch fails without
        // looking at later entries, while array lengths may differ and the copy is cut to the
        // smaller size.
        if (u.type.basetype != type.basetype || u.type.aggregate != type.aggregate)
            return false;
        std::memcpy(val, u.data.data(), std::min(u.data.size(), type.size()));
        // Derivatives of command-line user data are zero: the two slots after the value, each the
        // size of the type, are cleared.
        if (derivatives && type.basetype == TypeDesc::FLOAT)
            std::memset(static_cast<char*>(val) + type.size(), 0, 2 * type.size());
        return true;
    }
    return false;
}

bool SimpleRenderer::has_userdata(ustring name, TypeDesc, ShaderGlobals*)
{
    // Only the command-line list counts here. s, t, red, green and blue are answered by
    // get_userdata but are not reported.
    for (const UserData& u : m_userdata)
        if (u.name == name)
            return true;
    return false;
}

}  // namespace testshade
