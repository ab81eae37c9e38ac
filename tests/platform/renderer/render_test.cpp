// Whole renders of tiny scenes: determinism, energy, light sampling.
#include "platform/renderer/render_channels.h"
#include "platform/renderer/renderer.h"
#include "platform/renderer/scene.h"
#include "platform/renderer/texture_map.h"
#include "test_materials.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>
#include "tests/scratch_dir.h"

using namespace zosl::render;

namespace {

// A 16x12 view of a unit sphere at the origin, seen from 4 units away. The sphere uses one Lambert
// material in slot 0, with 4 samples per pixel and 8-pixel tiles; the tests change options
// afterwards.
Scene sphereScene(Color albedo, Color environment) {
    Scene s;
    s.camera.position = {0, 0, 4};
    s.camera.target = {0, 0, 0};
    s.camera.width = 16;
    s.camera.height = 12;
    s.camera.fov = 30;
    MaterialSlot m;
    m.name = "white";
    m.material = std::make_unique<testmtl::Lambert>(albedo);
    s.materials.push_back(std::move(m));
    ObjectDesc sphere;
    sphere.shape = ShapeKind::Sphere;
    sphere.radius = 1;
    sphere.material = 0;
    s.objects.push_back(sphere);
    s.environment.color = environment;
    s.options.spp = 4;
    s.options.tileSize = 8;
    return s;
}

// Creates a fresh renderer on every call, so one Scene can be rendered again after its options
// change. The stats are copied out only when a pointer is given.
Image renderScene(Scene& scene, RenderStats* statsOut = nullptr) {
    std::string error;
    auto r = Renderer::create(scene, error);
    EXPECT_TRUE(r) << error;
    RenderStats stats;
    Image img = r->render(stats);
    if (statsOut)
        *statsOut = stats;
    return img;
}

// Returns the colour and drops alpha.
Color pixelColor(const Image& img, int x, int y) {
    const float* p = img.pixel(x, y);
    return {p[0], p[1], p[2]};
}

} // namespace

// The rect light adds light sampling to the random numbers used. Seed 7 must give identical pixels
// on two renders with 2 threads and on one with 1 thread, so the noise cannot depend on which
// thread takes which tile. Seed 8 must give different pixels.
TEST(Render, SameSeedGivesTheSamePixelsWhateverTheThreadCount) {
    Scene a = sphereScene({0.7f, 0.5f, 0.3f}, {0.2f, 0.4f, 1.0f});
    LightDesc light;
    light.kind = LightKind::Rect;
    light.position = {0, 3, 0};
    light.edgeU = {1, 0, 0};
    light.edgeV = {0, 0, -1};
    light.intensity = 5;
    a.lights.push_back(light);
    a.options.seed = 7;
    a.options.threads = 2;
    Image first = renderScene(a);
    Image second = renderScene(a);
    EXPECT_EQ(first.rgba, second.rgba);

    a.options.threads = 1;
    EXPECT_EQ(renderScene(a).rgba, first.rgba);

    a.options.seed = 8;
    EXPECT_NE(renderScene(a).rgba, first.rgba) << "the seed must change the noise";
}

TEST(Render, WhiteFurnaceShowsTheEnvironmentEverywhere) {
    // A white diffuse sphere in a uniform white environment reflects exactly
    // what reaches it: the image is the environment's value, sphere or not.
    Scene s = sphereScene(Color(1.0f), Color(1.0f));
    // Only the environment changes to 0.5; the albedo stays at 1, so no light is lost on the
    // sphere.
    s.environment.color = Color(0.5f);
    s.options.spp = 8;
    Image img = renderScene(s);
    double sum = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            Color c = pixelColor(img, x, y);
            sum += c.average();
            // Each pixel must be within 0.02 of 0.5, and the average of all 192 pixels within
            // 0.005, because noise averages out over the image.
            EXPECT_NEAR(c.average(), 0.5, 0.02) << "pixel " << x << "," << y;
        }
    EXPECT_NEAR(sum / (img.width * img.height), 0.5, 0.005);
    // The middle pixel sees the sphere, and it is opaque there.
    EXPECT_FLOAT_EQ(img.pixel(8, 6)[3], 1.0f);
    // The corner pixel sees only the environment, so its coverage is 0.
    EXPECT_FLOAT_EQ(img.pixel(0, 0)[3], 0.0f);
}

TEST(Render, AreaLightIlluminatesAsTheFormFactorSays) {
    // A square light of side 2 at height 1 above a grey floor; the camera sees
    // only the floor point below the light's centre.
    Scene s;
    s.camera.position = {0.5f, 0.4f, 0};
    s.camera.target = {0, 0, 0};
    // A 0.5-degree field on a 4x4 image keeps all 16 pixels on nearly the same floor point below
    // the light's centre.
    s.camera.fov = 0.5f;
    s.camera.width = s.camera.height = 4;
    MaterialSlot m;
    m.material = std::make_unique<testmtl::Lambert>(Color(0.5f));
    s.materials.push_back(std::move(m));
    ObjectDesc floor;
    floor.shape = ShapeKind::Plane;
    floor.size = 50;
    floor.material = 0;
    s.objects.push_back(floor);
    LightDesc light;
    light.kind = LightKind::Rect;
    light.position = {0, 1, 0};
    light.edgeU = {2, 0, 0};
    light.edgeV = {0, 0, 2}; // edgeU x edgeV points down
    light.intensity = 3;
    s.lights.push_back(light);
    s.options.spp = 256;
    s.options.maxDepth = 1;
    Image img = renderScene(s);

    // Corner form factor of a differential area below a rectangle's corner.
    auto corner = [](double x, double y) {
        // a and b weight the two arctangents, and the sum divided by 2 pi is the form factor for
        // one corner.
        double a = x / std::sqrt(1 + x * x), b = y / std::sqrt(1 + y * y);
        return (a * std::atan(y / std::sqrt(1 + x * x)) + b * std::atan(x / std::sqrt(1 + y * y))) /
               (2 * std::numbers::pi);
    };
    // The point lies below the shared corner of four 1x1 quarters of the light. For each quarter,
    // corner(1, 1) = 2 x 0.7071 x atan(0.7071) / (2 pi) ≈ 0.1385. With albedo 0.5 and intensity 3,
    // the expected value is 0.5 x 3 x 4 x 0.1385 ≈ 0.831.
    double expected = 0.5 * 3 * 4 * corner(1.0, 1.0);
    double sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            sum += pixelColor(img, x, y).average();
    // With 256 samples the average of the 16 pixels must be within 2% of that value.
    EXPECT_NEAR(sum / 16, expected, 0.02 * expected);

    // Limiting what secondary rays bring back takes light off the floor.
    s.options.clamp = 0.1f;
    Image clamped = renderScene(s);
    double clampedSum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            clampedSum += pixelColor(clamped, x, y).average();
    // Clamping at 0.1 must take away more than a tenth of the light, yet keep more than a tenth of
    // it.
    EXPECT_LT(clampedSum / 16, 0.9 * expected);
    EXPECT_GT(clampedSum / 16, 0.1 * expected);
}

TEST(Render, RequestedChannelsReceiveWhatTheHitsWrite) {
    // Direct light only: the lighting channel is the whole picture where the
    // sphere is, and empty where the camera sees the environment.
    Scene s = sphereScene(Color(0.6f), Color(0.3f));
    // maxDepth 0 leaves direct light only, so the beauty image and the lighting channel should
    // match on the sphere.
    s.options.maxDepth = 0;
    // channelImages comes back in the order listed here: lighting at index 0 and gi at index 1.
    s.options.channels = {{"lighting", ZephraUtils::CHANNEL_LIGHTING}, {"gi", ZephraUtils::CHANNEL_GI}};
    LightDesc light;
    light.position = {2, 3, 4};
    light.intensity = 30;
    s.lights.push_back(light);
    std::string error;
    auto r = Renderer::create(s, error);
    ASSERT_TRUE(r) << error;
    RenderStats stats;
    Image img = r->render(stats);
    ASSERT_EQ(r->channelImages().size(), 2u);
    const Image& lighting = r->channelImages()[0];
    Color centre = pixelColor(img, 8, 6);
    EXPECT_GT(centre.r, 0.1f);
    // The centre pixel of the lighting channel equals the beauty pixel within 1e-5. The corner
    // pixel, which sees only the environment, is black there.
    EXPECT_NEAR(pixelColor(lighting, 8, 6).r, centre.r, 1e-5f);
    EXPECT_EQ(pixelColor(lighting, 0, 0), Color());
    EXPECT_EQ(pixelColor(r->channelImages()[1], 8, 6), Color()) << "nothing wrote the GI channel";
}

TEST(Render, ShadowsFallThroughPartlyTransparentSurfaces) {
    // A point light above a veil that lets 25% through, above a white floor.
    auto floorBrightness = [](float veil) {
        Scene s;
        s.camera.position = {0, 0.5f, 2};
        s.camera.target = {0, 0, 0};
        s.camera.fov = 1;
        s.camera.width = s.camera.height = 2;
        MaterialSlot white, gauze;
        white.material = std::make_unique<testmtl::Lambert>(Color(1.0f));
        gauze.material = std::make_unique<testmtl::Veil>(veil);
        s.materials.push_back(std::move(white));
        s.materials.push_back(std::move(gauze));
        ObjectDesc floor;
        floor.shape = ShapeKind::Plane;
        floor.material = 0;
        // The sheet copies the floor's plane shape and material slot, then is raised, shrunk and
        // given the veil.
        ObjectDesc sheet = floor;
        sheet.center = {0, 2, 0};
        sheet.size = 0.5f;
        sheet.material = 1;
        s.objects = {floor, sheet};
        LightDesc light;
        light.position = {0, 4, 0};
        light.intensity = 16;
        s.lights.push_back(light);
        s.options.spp = 1;
        s.options.maxDepth = 0;
        Image img = renderScene(s);
        return pixelColor(img, 1, 1).average();
    };
    float open = floorBrightness(1.0f);
    EXPECT_NEAR(open, 1.0f / std::numbers::pi_v<float>, 1e-3f); // I / d^2 = 1, times albedo over pi
    // The shadow ray through the veil scales the floor by exactly 0.25, and an opaque veil gives
    // exactly 0.
    EXPECT_NEAR(floorBrightness(0.25f), 0.25f * open, 1e-4f);
    EXPECT_EQ(floorBrightness(0.0f), 0.0f);
}

TEST(Render, EnvironmentImageIsLookedUpByDirection) {
    // A latitude-longitude strip: red, green, blue around the horizon.
    Image strip;
    strip.width = 3;
    strip.height = 1;
    // Three opaque pixels: red, green, blue.
    strip.rgba = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    std::string file = (testScratchDir() / "env-strip.exr").string();
    ASSERT_EQ(writeImage(strip, file, "exr"), "");
    std::string error;
    auto env = ImageMap::load(file, 1, 1, error);
    ASSERT_TRUE(env) << error;

    auto look = [&](Vector target) {
        Scene s;
        s.camera.position = {0, 0, 0};
        s.camera.target = target;
        s.camera.fov = 0.01f;
        s.camera.width = s.camera.height = 1;
        s.environment.image = env;
        s.environment.intensity = 2;
        s.options.spp = 1;
        Image img = renderScene(s);
        return pixelColor(img, 0, 0);
    };
    Color ahead = look({0, 0, -1});
    // Looking down -Z lands on the green middle pixel, which intensity 2 scales to 2, with no red
    // or blue.
    EXPECT_NEAR(ahead.g, 2.0f, 1e-3f);
    EXPECT_NEAR(ahead.r + ahead.b, 0.0f, 1e-3f);
    Color right = look({1, 0, 0});
    // Looking along +X lands between green and blue. After scaling by 2 this gives a quarter green
    // and three quarters blue, 0.5 and 1.5, so the lookup blends neighbouring pixels.
    EXPECT_NEAR(right.g, 0.5f, 1e-2f);
    EXPECT_NEAR(right.b, 1.5f, 1e-2f);
}

TEST(Render, CountsRaysAndReportsProgressToTheEnd) {
    Scene s = sphereScene(Color(0.5f), Color(1.0f));
    std::string error;
    auto r = Renderer::create(s, error);
    ASSERT_TRUE(r) << error;
    int lastDone = -1, lastTotal = -1;
    RenderStats stats;
    // done must never go backwards, and the last call must report done equal to total.
    r->render(stats, [&](int done, int total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
    });
    EXPECT_GT(lastTotal, 0); // steps of the work, samples scaled
    EXPECT_EQ(lastDone, lastTotal);
    EXPECT_EQ(stats.spp, 4);
    // There is at least one ray for each sample: 16 x 12 x 4 = 768.
    EXPECT_GE(stats.rays, uint64_t(16 * 12 * 4));
}

TEST(Render, ACancelledRenderStopsEarlyAndSaysSo) {
    // Enough work that finishing it instead of stopping shows in the counts.
    Scene s = sphereScene(Color(0.5f), Color(1.0f));
    s.camera.width = 256;
    s.camera.height = 192;
    // 256 x 192 pixels at 64 samples is 3,145,728 samples, far more than can finish before the
    // cancel arrives.
    s.options.spp = 64;
    s.options.threads = 2;
    std::string error;
    auto r = Renderer::create(s, error);
    ASSERT_TRUE(r) << error;

    std::atomic<bool> started{false}, stop{false};
    // The canceller waits for the first progress report before it sets stop, so the cancel always
    // comes after rendering has begun.
    std::thread canceller([&] {
        while (!started.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop.store(true);
    });
    int lastDone = -1, lastTotal = -1;
    RenderStats stats;
    const Image image = r->render(
        stats,
        [&](int done, int total) {
            started.store(true);
            lastDone = done;
            lastTotal = total;
        },
        [&] { return stop.load(); });
    canceller.join();

    EXPECT_TRUE(stats.cancelled);
    const uint64_t fullRenderSamples = uint64_t(s.camera.width) * s.camera.height * s.options.spp;
    // Fewer rays than half of the full render's samples shows that the render stopped well before
    // the end.
    EXPECT_LT(stats.rays, fullRenderSamples / 2) << "the render went on after it was cancelled";
    EXPECT_LT(lastDone, lastTotal) << "a cancelled render must not report itself finished";
    // Every traced pixel sees the bright environment; some were never traced.
    size_t untraced = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            untraced += pixelColor(image, x, y).average() == 0.0f;
    EXPECT_GT(untraced, 0u);

    // A question that never says yes changes nothing.
    RenderStats uncancelled, plain;
    s.options.spp = 2;
    // The same renderer renders twice more. A cancel check that always answers no must give the
    // same pixels as no check at all, and neither render is marked cancelled.
    const Image asked = r->render(uncancelled, {}, [] { return false; });
    EXPECT_FALSE(uncancelled.cancelled);
    EXPECT_EQ(asked.rgba, r->render(plain).rgba);
    EXPECT_FALSE(plain.cancelled);
}
