#pragma once
// The renderer testshade pretends to be: a camera, a few named spaces,
// attributes about the camera and the point being shaded, and user data
// given on the command line.

#include <map>
#include <string>
#include <vector>

#include "shadinglang/runtime/oslexec.h"

namespace testshade {

struct UserData {
    OSL::ustring name;
    OSL::TypeDesc type;
    std::vector<char> data;
};

class SimpleRenderer : public OSL::RendererServices {
public:
    SimpleRenderer();

    void camera_params(int xres, int yres);
    void name_transform(const char* name, const OSL::Matrix44& m);
    std::vector<UserData>& userdata() { return m_userdata; }

    using OSL::RendererServices::get_inverse_matrix;
    using OSL::RendererServices::get_matrix;
    bool get_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::TransformationPtr xform) override;
    bool get_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::ustring from) override;
    bool get_inverse_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::ustring to) override;
    bool get_attribute(OSL::ShaderGlobals* sg, bool derivatives, OSL::ustring object, OSL::TypeDesc type,
                       OSL::ustring name, void* val) override;
    bool get_array_attribute(OSL::ShaderGlobals* sg, bool derivatives, OSL::ustring object,
                             OSL::TypeDesc type, OSL::ustring name, int index, void* val) override;
    bool get_userdata(bool derivatives, OSL::ustring name, OSL::TypeDesc type, OSL::ShaderGlobals* sg,
                      void* val) override;
    bool has_userdata(OSL::ustring name, OSL::TypeDesc type, OSL::ShaderGlobals* sg) override;

private:
    bool partial_userdata(bool derivatives, OSL::ustring name, const OSL::ShaderGlobals& sg, float* val) const;

    std::map<OSL::ustring, OSL::Matrix44> m_named;
    OSL::Matrix44 m_world_to_camera;
    int m_xres = 1, m_yres = 1;
    float m_fov = 90.0f, m_hither = 0.1f, m_yon = 1000.0f;
    std::vector<UserData> m_userdata;
};

// Per-point data the renderer can answer questions about.
struct PointState {
    int index = 0;
};

void register_closures(OSL::ShadingSystem* ss);

}  // namespace testshade
