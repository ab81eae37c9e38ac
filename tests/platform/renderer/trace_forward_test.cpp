// The renderer's default traceForward: rays drawn through a sampler's
// getNewContext/setupContext, traced against a scene, weighted and averaged.
#include "platform/renderer/brdf_sampler.h"
#include "platform/renderer/context.h"
#include "platform/renderer/render_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ZephraUtils;

namespace {

// rayDir is treated as unit length, so traceRay can use the reduced quadratic.
struct Sphere {
    VectorD center;
    double radius;
    Color color;
};

// A few spheres answered by a direct intersector; a hit returns the sphere's colour.
class SphereScene : public RenderSequence {
public:
    std::vector<Sphere> spheres;
    Color background{0.1f, 0.1f, 0.1f};
    std::vector<Vector> tracedDirections;
    int live = 0;

    // For a unit direction d, with oc = origin - centre, b = oc·d and c = |oc|² - r², there is a
    // hit when b² - c ≥ 0. Only the nearer root -b - sqrt(disc) is tried, so a ray starting inside
    // a sphere finds nothing ahead. The nearest hit beyond tMin and before tMax wins. The return
    // value is 1 for a hit and 0 for a miss; the colour is written only when shade is set.
    int traceRay(ZephraContext& rc, int shade) override {
        // Every traced direction is recorded, so tests can count rays and check where they went.
        tracedDirections.push_back(rc.rayDir);
        double best = rc.tMax;
        const Sphere* hit = nullptr;
        for (const Sphere& s : spheres) {
            VectorD oc = rc.origin - s.center;
            double b = oc.x * rc.rayDir.x + oc.y * rc.rayDir.y + oc.z * rc.rayDir.z;
            double c = oc.x * oc.x + oc.y * oc.y + oc.z * oc.z - s.radius * s.radius;
            double disc = b * b - c;
            if (disc < 0)
                continue;
            double t = -b - std::sqrt(disc);
            if (t > rc.tMin + 1e-9 && t < best) {
                best = t;
                hit = &s;
            }
        }
        if (!hit) {
            if (shade)
                rc.result.color = background;
            return 0;
        }
        if (shade)
            rc.result.color = hit->color;
        return 1;
    }
    void computeEnvironment(ZephraContext& rc) override { rc.result.color = background; }
    Color evalLight(const ZephraContext&, BRDFSampler&, int) override { return {}; }
    // Each call creates a fresh context owned by pool, so pointers stay valid for the scene's
    // lifetime. live counts contexts that have been acquired and not yet released; the tests
    // expect it back at 0.
    ZephraContext* acquireContext(const ZephraContext&) override {
        ++live;
        pool.push_back(std::make_unique<ZephraContext>());
        return pool.back().get();
    }
    void releaseContext(ZephraContext*) override { --live; }

private:
    std::vector<std::unique_ptr<ZephraContext>> pool;
};

// A perfect mirror with a tint, written against the sampler operations only.
class TestMirror : public BRDFSampler {
public:
    Color tint{0.8f, 0.8f, 0.8f};
    Color transparency;
    int samples = 0;
    bool refuse = false;

    // The child ray is specular, weighted by the tint and flagged as a reflection.
    ZephraContext* getNewContext(const ZephraContext& rc, int&, int) override {
        return rc.newSpawnContext(SPAWN_SPECULAR, tint, RAY_REFLECT, -rc.rayDir);
    }
    // A weight of 0 refuses the sample; the test below shows that this leaves black. Otherwise the
    // ray is reflected about the shading normal and leaves from the hit point with range 0 to
    // 1e18.
    float setupContext(const ZephraContext& rc, ZephraContext& nrc, float, int) override {
        if (refuse)
            return 0.0f;
        Vector r = reflect(rc.rayDir, rc.normal);
        setReflectDerivs(rc, nrc, r, 0.0, 1e18);
        nrc.setRay(rc.p, r, 0.0, 1e18);
        return 1.0f;
    }
    // samples defaults to 0; one test asks for 4.
    int getNumSamples(const ZephraContext&, int) override { return samples; }
    Color getTransparencyColor(const ZephraContext&) override { return transparency; }
};

struct MirrorFixture : ::testing::Test {
    SphereScene scene;
    SequenceData seq;
    FrameData frame;
    ThreadData thread;
    ZephraContext rc;
    TestMirror mirror;

    void SetUp() override {
        // A mirror in the z = 0 plane, seen by a ray coming down at 45 degrees;
        // the reflection goes up and to +x, where the red sphere waits.
        scene.spheres = {{{4, 0, 4}, 1.0, {1, 0, 0}}, {{-4, 0, 4}, 1.0, {0, 0, 1}}};
        // The frame links the sequence settings and the scene. rc.init binds that frame and the
        // thread, so spawned rays reach SphereScene's traceRay and context pool.
        frame.sequenceData = &seq;
        frame.sequence = &scene;
        rc.init(&frame, &thread);
        rc.p = {0, 0, 0};
        // (1, 0, -1)/√2 reflected in the z = 0 plane becomes (1, 0, 1)/√2, which passes through
        // the red sphere's centre (4, 0, 4).
        rc.rayDir = normalize(Vector{1, 0, -1});
        rc.normal = rc.gnormal = {0, 0, 1};
    }
};

} // namespace

TEST_F(MirrorFixture, ReflectedRayBringsBackWhatItHitsTimesTheMirrorColour) {
    mirror.traceForward(rc, 1);

    ASSERT_EQ(scene.tracedDirections.size(), 1u);
    Vector d = scene.tracedDirections[0];
    EXPECT_NEAR(d.x, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(d.z, std::sqrt(0.5f), 1e-6);
    // Tint 0.8 times the red sphere's 1 gives 0.8, with g and b staying 0.
    EXPECT_FLOAT_EQ(rc.result.color.r, 0.8f);
    EXPECT_FLOAT_EQ(rc.result.color.g, 0.0f);
    EXPECT_FLOAT_EQ(rc.result.color.b, 0.0f);
    EXPECT_EQ(rc.result.transparency, Color());
    EXPECT_EQ(rc.result.alpha, Color(1.0f));
    EXPECT_EQ(scene.live, 0) << "the spawned context goes back to its pool";
}

TEST_F(MirrorFixture, MissingEverythingGivesTheBackgroundAndRefusedSamplesGiveBlack) {
    // (0, 1, -1) reflects to (0, 1, 1)/√2, which passes beside both spheres at x = ±4. The result
    // is the background 0.1 times the tint 0.8, which is 0.08.
    rc.rayDir = normalize(Vector{0, 1, -1});
    mirror.traceForward(rc, 1);
    EXPECT_FLOAT_EQ(rc.result.color.g, 0.08f);

    mirror.refuse = true;
    mirror.traceForward(rc, 1);
    EXPECT_EQ(rc.result.color, Color());
    EXPECT_EQ(scene.live, 0);
}

TEST_F(MirrorFixture, DrawsGetNumSamplesRaysUpToTheRendererLimit) {
    mirror.samples = 4;
    // A limit of 0 leaves all 4 requested rays; a limit of 2 below cuts them to 2.
    seq.settings.maxSecondarySamples = 0;
    mirror.traceForward(rc, 1);
    EXPECT_EQ(scene.tracedDirections.size(), 4u);
    EXPECT_FLOAT_EQ(rc.result.color.r, 0.8f) << "the average of four equal rays";

    scene.tracedDirections.clear();
    seq.settings.maxSecondarySamples = 2;
    mirror.traceForward(rc, 1);
    EXPECT_EQ(scene.tracedDirections.size(), 2u);
}

TEST_F(MirrorFixture, LayerTransparencyGoesToTheResult) {
    mirror.transparency = {0.25f, 0.5f, 1.0f};
    mirror.traceForward(rc, 1);
    EXPECT_EQ(rc.result.transparency, Color(0.25f, 0.5f, 1.0f));
    EXPECT_EQ(rc.result.alphaTransparency, Color(0.25f, 0.5f, 1.0f));
    // Alpha is one minus the transparency in each channel: 0.75, 0.5 and 0.
    EXPECT_EQ(rc.result.alpha, Color(0.75f, 0.5f, 0.0f));
}

TEST_F(MirrorFixture, SpawnedContextsInheritTheRayStateTheyNeed) {
    // The child's depth is the parent's plus one, so 2 becomes 3.
    rc.rayDepth = 2;
    rc.pathWeight = {0.5f, 0.5f, 0.5f};
    ZephraContext* nrc = rc.newSpawnContext(SPAWN_SAMPLED, Color(0.25f), RAY_GI, {0, 0, 1});
    ASSERT_NE(nrc, nullptr);
    EXPECT_EQ(nrc->rayDepth, 3);
    EXPECT_EQ(nrc->bounces, 1);
    EXPECT_EQ(nrc->rayType, SPAWN_SAMPLED);
    EXPECT_EQ(nrc->rayFlags, uint32_t(RAY_GI));
    EXPECT_EQ(nrc->origin, rc.p);
    EXPECT_EQ(nrc->rayWeight, Color(0.25f));
    EXPECT_EQ(nrc->threadData, &thread);
    EXPECT_EQ(nrc->parent, &rc);
    // Two children of one context draw different random streams.
    ZephraContext* other = rc.newSpawnContext(SPAWN_SAMPLED, Color(1.0f), RAY_GI, {0, 0, 1});
    // Sibling contexts must draw different random streams even with the same ray type and
    // direction.
    EXPECT_NE(BRDFSampler::getDMCParam(*nrc, 1), BRDFSampler::getDMCParam(*other, 1));
}
