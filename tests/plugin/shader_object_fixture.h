#pragma once
// Shader objects as the host makes them, with shader files written to a
// private temporary folder.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "plugin/zephra_osl_mtl.h"
#include "plugin/zephra_osl_tex.h"

class ShaderObjectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Writes text to name in the test's folder and returns the full path.
    std::string writeShader(const std::string& name, const std::string& text);

    ZephraOSLTex* newTexture();
    ZephraOSLMtl* newMaterial();

    template <class Object>
    static void setShaderFile(Object* object, const std::string& path) {
        object->mainBlock()->SetValue(MainBlock::shader_file, 0, FromUTF8(path).c_str());
    }
    template <class Object>
    static std::string log(Object* object) {
        return ToUTF8(object->getMessageLog());
    }
    // Index of the tweak of that name, -1 when there is none.
    template <class Object>
    static int tweakIndex(Object* object, const std::string& name) {
        for (int i = 0; i < object->getTweakCount(); ++i)
            if (object->tweaks()[i].getName().str() == name)
                return i;
        return -1;
    }
    template <class Object>
    static float floatValue(Object* object, const std::string& name) {
        const int i = tweakIndex(object, name);
        return i < 0 || !object->tweakBlock() ? -12345.0f : object->tweakBlock()->GetFloat(ParamID(i));
    }

    std::filesystem::path dir_;
};
