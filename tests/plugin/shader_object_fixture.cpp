#include "shader_object_fixture.h"

#include <fstream>

#include "platform/host/classdirectory.h"
#include "plugin/plugin_entry.h"

void ShaderObjectTest::SetUpTestSuite() { ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc); }

void ShaderObjectTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / "zosl_plugin_test" / info->test_suite_name() / info->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

void ShaderObjectTest::TearDown() { std::filesystem::remove_all(dir_); }

std::string ShaderObjectTest::writeShader(const std::string& name, const std::string& text) {
    const std::filesystem::path file = dir_ / name;
    std::ofstream(file) << text;
    return file.string();
}

ZephraOSLTex* ShaderObjectTest::newTexture() { return static_cast<ZephraOSLTex*>(LibClassDesc(0)->Create(FALSE)); }

ZephraOSLMtl* ShaderObjectTest::newMaterial() { return static_cast<ZephraOSLMtl*>(LibClassDesc(1)->Create(FALSE)); }
