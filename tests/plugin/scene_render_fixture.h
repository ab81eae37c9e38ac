#pragma once
// Shader objects in whole renders: a scene given as text is parsed in the
// test's folder (so the shader files written there are found) and rendered,
// with the native materials of `zosl render` at hand.
#include <functional>
#include <string>

#include "platform/renderer/renderer.h"
#include "shader_object_fixture.h"

class SceneRenderTest : public ShaderObjectTest {
protected:
    static void SetUpTestSuite();

    // The rendered image, empty (with a failure recorded) when the scene is
    // refused; `after` sees the scene once the render has ended, and `stats`
    // (when given) receives the render's figures.
    zosl::render::Image render(const std::string& text,
                               const std::function<void(zosl::render::Scene&)>& after = {},
                               zosl::render::RenderStats* stats = nullptr);
};
