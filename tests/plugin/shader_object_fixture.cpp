/*
 * Implements the shared fixture. The suite registers the plugin's descriptors with the host class
 * directory once. Each test gets a fresh scratch folder that TearDown deletes. Helpers write
 * shader files there and create objects through descriptors 0 and 1.
 */
#include "shader_object_fixture.h"

#include <fstream>

#include "platform/host/classdirectory.h"
#include "plugin/plugin_entry.h"
#include "tests/scratch_dir.h"

void ShaderObjectTest::SetUpTestSuite() { ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc); }

void ShaderObjectTest::SetUp() {
    dir_ = testScratchDir();
}

void ShaderObjectTest::TearDown() { std::filesystem::remove_all(dir_); }

std::string ShaderObjectTest::writeShader(const std::string& name, const std::string& text) {
    const std::filesystem::path file = dir_ / name;
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete when the path is returned; an existing file of that name is overwritten.
    std::ofstream(file) << text;
    return file.string();
}

ZephraOSLTex* ShaderObjectTest::newTexture() { return static_cast<ZephraOSLTex*>(LibClassDesc(0)->Create(FALSE)); }

ZephraOSLMtl* ShaderObjectTest::newMaterial() { return static_cast<ZephraOSLMtl*>(LibClassDesc(1)->Create(FALSE)); }
