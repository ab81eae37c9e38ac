#pragma once
// The scene's surfaces in an Embree scene: spheres, planes, meshes and the
// rectangles of area lights. Finds the nearest hit of a ray and describes it.
#include "platform/renderer/context.h"
#include "platform/renderer/object_instance.h"
#include "platform/renderer/scene.h"

#include <embree3/rtcore.h>

#include <memory>
#include <vector>

namespace zosl::render {

using ZephraUtils::VectorD;
using ZephraUtils::ZephraContext;

struct Hit {
    unsigned geomID = RTC_INVALID_GEOMETRY_ID;
    unsigned primID = 0;
    float u = 0, v = 0;     // Embree's barycentrics
    double t = 0;
    bool found() const { return geomID != RTC_INVALID_GEOMETRY_ID; }
};

class SceneGeometry {
public:
    // Returns an error text in `error` when Embree cannot build the scene.
    SceneGeometry(const Scene& scene, std::string& error);
    ~SceneGeometry();
    SceneGeometry(const SceneGeometry&) = delete;
    SceneGeometry& operator=(const SceneGeometry&) = delete;

    // Nearest hit along the ray within (tMin, tMax).
    Hit intersect(const VectorD& org, const Vector& dir, double tMin, double tMax) const;
    // Light index of a hit on an area light's rectangle, or -1 for an object.
    int lightOf(const Hit& h) const { return records_[h.geomID].light; }
    // Fills rc's hit fields (point, normals turned toward the viewer, back-side
    // flag, texture coordinates, material, the object's instance) for a hit of rc's ray.
    void describe(const Hit& h, ZephraContext& rc) const;
    // Offset from a hit point that keeps a new ray off its surface.
    static double epsilon(const VectorD& p);

private:
    struct Record {
        ShapeKind shape = ShapeKind::Mesh;
        int object = -1;
        int light = -1;
        ZephraUtils::ZephraRenderMtl* material = nullptr;
        ObjectInstance* instance = nullptr;  // null for the rectangles of area lights
        int uvChannel = 1;
        Vector center;                  // sphere centre; plane centre
        float radius = 0;
        Vector axisU, axisV;            // plane edges (full size)
        const MeshData* mesh = nullptr;
        std::vector<Vector> positions;  // placed positions (meshes, planes, rectangles)
        Vector translate;
        float scale = 1;
    };

    // Where a hit lies on its shape: position, normals, uv and surface derivatives.
    struct SurfacePoint;
    static SurfacePoint onSphere(const Record& rec, const VectorD& p);
    static SurfacePoint onTriangle(const Record& rec, const Hit& h, const VectorD& p);

    unsigned addTriangles(Record rec, const std::vector<uint32_t>& indices);
    unsigned addSphere(Record rec);

    RTCDevice device_ = nullptr;
    RTCScene scene_ = nullptr;
    std::vector<Record> records_;
    std::vector<std::unique_ptr<ObjectInstance>> instances_;
};

} // namespace zosl::render
