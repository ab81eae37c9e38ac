// Hits carry the object's instance, which places the object's own
// coordinates in the world.
#include "platform/renderer/mesh.h"
#include "platform/renderer/scene.h"
#include "platform/renderer/scene_geometry.h"

#include <gtest/gtest.h>

using namespace zosl::render;
using ZephraUtils::EXT_INSTANCE_TRANSFORM;
using ZephraUtils::InstanceTransformInterface;
using ZephraUtils::VectorD;
using ZephraUtils::ZephraContext;

// Three objects sit apart along x: the sphere near x = 0, the mesh moved to x = 10 and the plane
// centred at x = -10. Each ray in the loop starts at z = 0 above one of them and points down -z,
// so it can only meet that object.
TEST(SceneGeometry, HitsCarryTheObjectInstance) {
    Scene scene;
    ObjectDesc sphere;
    sphere.shape = ShapeKind::Sphere;
    sphere.center = {0, 0, -5};
    sphere.radius = 1;
    scene.objects.push_back(sphere);
    ObjectDesc mesh;
    mesh.shape = ShapeKind::Mesh;
    auto data = std::make_shared<MeshData>();
    data->positions = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    data->indices = {0, 1, 2};
    mesh.mesh = data;
    // A scale of 2 and a translation make the mesh's placement differ from identity, so returning
    // the object coordinates unplaced would fail the world-space check below.
    mesh.scale = 2;
    mesh.translate = {10, 0, -5};
    scene.objects.push_back(mesh);
    ObjectDesc plane;
    plane.shape = ShapeKind::Plane;
    plane.center = {-10, 0, -5};
    plane.normal = {0, 0, 1};
    plane.size = 4;
    scene.objects.push_back(plane);

    std::string error;
    SceneGeometry geometry(scene, error);
    ASSERT_TRUE(error.empty()) << error;

    // Each origin lies over one object: (0.3, 0.2) over the radius-1 sphere, (10.5, 0.4) over the
    // mesh triangle scaled by 2 and moved to x = 10, and (-9.2, 1.1) within the size-4 plane
    // around x = -10.
    const VectorD origins[] = {{0.3, 0.2, 0}, {10.5, 0.4, 0}, {-9.2, 1.1, 0}};
    const ZephraUtils::PluginBase* seen[3] = {};
    for (int i = 0; i < 3; ++i) {
        ZephraContext rc;
        rc.origin = origins[i];
        rc.rayDir = {0, 0, -1};
        // With tMin 0 and tMax 1e9, any hit in front of the origin counts.
        Hit hit = geometry.intersect(rc.origin, rc.rayDir, 0, 1e9);
        ASSERT_TRUE(hit.found()) << i;
        // describe fills the context from the hit: the instance, the hit point p and the uvw
        // channels checked below.
        geometry.describe(hit, rc);
        ASSERT_NE(rc.instance, nullptr) << i;
        seen[i] = rc.instance;
        // The placement is found through getInterface with EXT_INSTANCE_TRANSFORM; a null result
        // means the instance offers no transform.
        auto* placed = dynamic_cast<InstanceTransformInterface*>(rc.instance->getInterface(EXT_INSTANCE_TRANSFORM));
        ASSERT_NE(placed, nullptr) << i;
        // The object coordinates of the hit, placed in the world, are the hit point.
        const VectorD world = placed->transformPoint(VectorD(rc.uvw[1]));
        EXPECT_NEAR(world.x, rc.p.x, 1e-5) << i;
        EXPECT_NEAR(world.y, rc.p.y, 1e-5) << i;
        EXPECT_NEAR(world.z, rc.p.z, 1e-5) << i;
    }
    // Distinct objects must give distinct instances; only neighbouring pairs are compared.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
}
