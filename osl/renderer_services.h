#pragma once
// What shaders ask of the renderer, answered from the renderer's shading
// context that every execution puts in the globals' renderstate: the camera
// transforms, the transforms behind object2common and shader2common, traced
// rays and environment lookups. MaxRendererService, the module's one services
// object, answers texture lookups from the host maps wired to the shader.
#include "shadinglang/runtime/rendererservices.h"

class Texmap;
class TextureBindings;

namespace ZephraUtils {
struct TransformD;
struct VectorD;
}

// A transform handed to the shading system: the images of the x, y and z axes
// followed by the translation (twelve floats, row-vector convention).
// Working one out can cost more than a small shader's whole run, and most
// shaders never ask: one left pending is worked out by `resolve` (from
// `source`) when the services first read it.
struct ShaderTransform {
    float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float translation[3] = {0, 0, 0};
    void (*resolve)(ShaderTransform& self) = nullptr;
    void* source = nullptr;

    // The matrix, worked out first when it is pending.
    OSL::Matrix44 toMatrix();
};

// What the shader object being executed on this thread lends the services:
// its texture bindings and the camera of the render it was prepared for.
struct ExecutionState {
    const TextureBindings* bindings = nullptr;
    OSL::Matrix44 cameraToWorld;   // identity until a build with a render context
    OSL::Matrix44 worldToCamera;

    // Stores the camera of a render: both transforms as 4x4 matrices, with
    // the scene origin offset folded into their translations.
    void setCamera(const ZephraUtils::TransformD& worldToCamera, const ZephraUtils::TransformD& cameraToWorld,
                   const ZephraUtils::VectorD& originOffset);
};

// Makes a shader object's state the one the services answer from on this
// thread for as long as it lives; the previous one comes back afterwards, so a
// shader whose texture lookup runs another shader object finds its own again.
// Inline: every shading point takes one.
class ActiveExecution {
public:
    explicit ActiveExecution(const ExecutionState& state) : previous_(active_) { active_ = &state; }
    ~ActiveExecution() { active_ = previous_; }
    ActiveExecution(const ActiveExecution&) = delete;
    ActiveExecution& operator=(const ActiveExecution&) = delete;

    // The state of the execution running on this thread, or null.
    static const ExecutionState* current() { return active_; }

private:
    static constinit inline thread_local const ExecutionState* active_ = nullptr;
    const ExecutionState* previous_;
};

class ZephraRendererService : public OSL::RendererServices {
public:
    ZephraRendererService();

    bool get_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::ustring from) override;
    bool get_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::ustring from, float time) override;
    bool get_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::TransformationPtr xform) override;
    bool get_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::TransformationPtr xform,
                    float time) override;
    bool get_inverse_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::ustring to) override;
    bool get_inverse_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::ustring to, float time) override;
    bool get_inverse_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::TransformationPtr xform) override;
    bool get_inverse_matrix(OSL::ShaderGlobals* sg, OSL::Matrix44& result, OSL::TransformationPtr xform,
                            float time) override;
    bool transform_points(OSL::ShaderGlobals*, OSL::ustring, OSL::ustring, float, const OSL::Vec3*, OSL::Vec3*,
                          int, OSL::TypeDesc::VECSEMANTICS) override { return false; }
    bool get_attribute(OSL::ShaderGlobals*, bool, OSL::ustring, OSL::TypeDesc, OSL::ustring, void*) override {
        return false;
    }
    bool get_array_attribute(OSL::ShaderGlobals*, bool, OSL::ustring, OSL::TypeDesc, OSL::ustring, int,
                             void*) override { return false; }
    bool get_userdata(bool, OSL::ustring, OSL::TypeDesc, OSL::ShaderGlobals*, void*) override { return false; }
    bool has_userdata(OSL::ustring, OSL::TypeDesc, OSL::ShaderGlobals*) override { return false; }
    // Renderer-native lookup: the bound map is evaluated at the shading
    // context with (s, t) as its mapped surface point.
    bool texture(OSL::ustring filename, OSL::TextureOpt& options, OSL::ShaderGlobals* sg, float s, float t,
                 float dsdx, float dtdx, float dsdy, float dtdy, int nchannels, float* result,
                 float* dresultds, float* dresultdt, OSL::ustring* errormessage) override;
    bool texture3d(OSL::ustring, OSL::TextureOpt&, OSL::ShaderGlobals*, const OSL::Vec3&, const OSL::Vec3&,
                   const OSL::Vec3&, const OSL::Vec3&, int, float*, float*, float*, float*,
                   OSL::ustring*) override { return false; }
    bool environment(OSL::ustring filename, OSL::TextureOpt& options, OSL::ShaderGlobals* sg, const OSL::Vec3& R,
                     const OSL::Vec3& dRdx, const OSL::Vec3& dRdy, int nchannels, float* result,
                     float* dresultds, float* dresultdt, OSL::ustring* errormessage) override;
    using OSL::RendererServices::get_texture_info;
    bool get_texture_info(OSL::ShaderGlobals* sg, OSL::ustring filename, int subimage, OSL::ustring dataname,
                          OSL::TypeDesc datatype, void* data) override;
    int pointcloud_search(OSL::ShaderGlobals*, OSL::ustring, const OSL::Vec3&, float, int, bool, size_t*, float*,
                          int) override { return 0; }
    int pointcloud_get(OSL::ShaderGlobals*, OSL::ustring, size_t*, int, OSL::ustring, OSL::TypeDesc,
                       void*) override { return 0; }
    bool pointcloud_write(OSL::ShaderGlobals*, OSL::ustring, const OSL::Vec3&, int, const OSL::ustring*,
                          const OSL::TypeDesc*, const void**) override { return false; }
    bool trace(OSL::TraceOpt& options, OSL::ShaderGlobals* sg, const OSL::Vec3& P, const OSL::Vec3& dPdx,
               const OSL::Vec3& dPdy, const OSL::Vec3& R, const OSL::Vec3& dRdx, const OSL::Vec3& dRdy) override;
    bool getmessage(OSL::ShaderGlobals*, OSL::ustring, OSL::ustring, OSL::TypeDesc, void*, bool) override {
        return false;
    }

protected:
    // The map bound to the name by the shader object executing on this thread.
    static Texmap* boundMap(OSL::ustring name);
};

class MaxRendererService final : public ZephraRendererService {
public:
    // The module's one services object.
    static MaxRendererService& instance();

    // Looks the bound host map up at (s, t) through a shade context that
    // reports those coordinates; black with alpha 1 when nothing is bound.
    bool texture(OSL::ustring filename, OSL::TextureOpt& options, OSL::ShaderGlobals* sg, float s, float t,
                 float dsdx, float dtdx, float dsdy, float dtdy, int nchannels, float* result,
                 float* dresultds, float* dresultdt, OSL::ustring* errormessage) override;
    using ZephraRendererService::get_texture_info;
    bool get_texture_info(OSL::ShaderGlobals* sg, OSL::ustring filename, int subimage, OSL::ustring dataname,
                          OSL::TypeDesc datatype, void* data) override;
};

// Writes an RGBA colour into `nchannels` result channels: one gives the mean
// of red, green and blue (scaled by `third`), two that mean and alpha, three
// the colour, four colour and alpha. False for any other count.
bool writeTextureChannels(const float rgba[4], int nchannels, float* result, float third);
