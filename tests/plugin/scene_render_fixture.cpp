/*
 * Sets up the scene-render fixture and turns scene text into one rendered image. The suite
 * registers the plugin's classes through the base fixture and then the native materials. render
 * parses the text, builds a renderer and renders it. A failing step records a gtest failure
 * carrying the error text and returns an empty image.
 */
#include "scene_render_fixture.h"

#include "apps/zosl/native_materials.h"
#include "platform/renderer/scene_loader.h"

void SceneRenderTest::SetUpTestSuite() {
    ShaderObjectTest::SetUpTestSuite();
    zosl::app::registerNativeMaterials();
}

zosl::render::Image SceneRenderTest::render(const std::string& text,
                                            const std::function<void(zosl::render::Scene&)>& after,
                                            zosl::render::RenderStats* stats) {
    std::string error;
    // The test folder is the scene's base directory, so shader paths in the text find the files
    // written by writeShader.
    auto scene = zosl::render::parseScene(text, dir_.string(), "test.json", error);
    EXPECT_TRUE(scene) << error;
    if (!scene)
        return {};
    auto renderer = zosl::render::Renderer::create(*scene, error);
    EXPECT_TRUE(renderer) << error;
    if (!renderer)
        return {};
    // When the caller passes no stats, a local RenderStats receives the figures, so
    // renderer->render always gets an object to fill.
    zosl::render::RenderStats own;
    zosl::render::Image img = renderer->render(stats ? *stats : own);
    if (after)
        after(*scene);
    return img;
}
