// The renderer context seen as a host shade context.
#include "platform/host/renderglobalcontext.h"
#include "platform/renderer/render_mtl.h"
#include "platform/renderer/renderer.h"
#include "platform/renderer/zephra_interface.h"
#include "test_materials.h"

#include <gtest/gtest.h>

using ZephraUtils::BSDFSampler;
using ZephraUtils::ThreadData;
using ZephraUtils::ZephraContext;
using ZephraUtils::ZephraInterface;
using ZephraUtils::ZephraRenderMtl;

// The same object is used both as a renderer context and as a host ShadeContext. fromShadeContext
// gives back the ZephraInterface, or null for a ShadeContext that is not one.
TEST(ZephraInterface, HostQueriesAnswerFromTheRendererState) {
    ZephraInterface zi;
    ThreadData thread;
    thread.index = 3;
    // There is no frame, only a thread, so threadIndex reports 3.
    zi.init(nullptr, &thread);
    zi.p = {1, 2, 3};
    zi.normal = {0, 1, 0};
    zi.gnormal = {0, 0, 1};
    zi.rayDir = {0, 0, -1};
    zi.uvw[0] = {0.25f, 0.75f, 0};
    zi.uvw[1] = {5, 6, 7};
    // With no provider, UVW queries return zero whatever uvw holds.
    zi.uvwProvider = nullptr;

    ShadeContext& sc = zi;
    EXPECT_EQ(sc.ClassID(), Class_ID(0x777F469E, 0x4B0675F2));
    ZephraInterface* back = ZephraInterface::fromShadeContext(sc);
    ASSERT_EQ(back, &zi);
    EXPECT_EQ(back->threadIndex(), 3);
    EXPECT_EQ(sc.P(), Point3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(sc.Normal(), Point3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(sc.GNormal(), Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(sc.V(), Point3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(sc.UVW(1), Point3()) << "no UVW provider, no coordinates";

    ShadeContext plain;
    EXPECT_EQ(ZephraInterface::fromShadeContext(plain), nullptr);
}

namespace {

// Records what a host texture map would see of every camera hit.
class UVProbe final : public ZephraRenderMtl {
public:
    // These fields hold what the first camera hit showed; later hits are only counted.
    Point3 uvw;
    Point3 pObj;
    int hits = 0;
    bool global = false;
    BSDFSampler* getBSDF(ZephraContext& rc, int) override {
        ShadeContext* sc = rc.getShadeContext();
        // hits++ == 0 records only the first hit but counts every hit that has a shade context.
        if (sc && hits++ == 0) {
            global = sc->globContext && sc->globContext->devWidth == 1;
            uvw = sc->UVW(1);
            pObj = sc->UVW(2);
        }
        return nullptr;
    }
};

} // namespace

TEST(ZephraInterface, RenderedHitsCarryTextureCoordinatesOfBothChannels) {
    using namespace zosl::render;
    Scene s;
    s.camera.position = {0, 5, 0};
    s.camera.target = {0, 0, 0};
    s.camera.up = {0, 0, -1};
    // A 1x1 image with a tiny field of view gives a single ray straight down from (0, 5, 0). up is
    // (0, 0, -1) because the view runs along -y, and up must not be parallel to it.
    s.camera.fov = 0.01f;
    s.camera.width = s.camera.height = 1;
    s.options.threads = 1;
    s.options.spp = 1;
    MaterialSlot slot;
    auto probe = std::make_unique<UVProbe>();
    UVProbe* seen = probe.get();
    slot.material = std::move(probe);
    s.materials.push_back(std::move(slot));
    ObjectDesc sphere;
    sphere.shape = ShapeKind::Sphere;
    sphere.center = {0, 0, 0};
    sphere.radius = 2;
    // The sphere uses index 0 in s.materials, the probe.
    sphere.material = 0;
    s.objects.push_back(sphere);
    std::string error;
    auto r = Renderer::create(s, error);
    ASSERT_TRUE(r) << error;
    RenderStats stats;
    // One thread and one sample per pixel mean only one camera ray reaches the probe.
    r->render(stats);
    // A point without a BSDF is not shaded: the ray goes on to the sphere's far side.
    ASSERT_EQ(seen->hits, 2);
    EXPECT_TRUE(seen->global) << "host code recognises a render by its global context";
    // The top of the sphere: v = 1, and the object-space point (0, 2, 0).
    EXPECT_NEAR(seen->uvw.y, 1.0f, 1e-3f);
    EXPECT_NEAR(seen->pObj.y, 2.0f, 1e-3f);
    EXPECT_NEAR(seen->pObj.x, 0.0f, 1e-2f);
}
