// zosl dialog [--texture|--material] FILE: loads a shader file into a new
// shader object, opens the object's parameter dialog on the headless window
// system and prints the dialog as JSON (see README). Exits with 1 when the
// shader did not load; the dialog is printed either way.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>

#include "platform/host/classdirectory.h"
#include "platform/host/widepath.h"
#include "platform/host/paramblock.h"
#include "platform/host/parammap.h"
#include "plugin/plugin_entry.h"
#include "plugin/zephra_osl_mtl.h"
#include "plugin/zephra_osl_tex.h"
#include "ui/dialog_model.h"

namespace zosl::app {

namespace {

constexpr const char* kUsage = "usage: zosl dialog [--texture|--material] FILE\n";

template <class Object>
int printDialog(const std::string& file) {
    ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc);
    auto* object = static_cast<Object*>(
        static_cast<ClassDesc*>(LibClassDesc(std::is_same_v<Object, ZephraOSLTex> ? 0 : 1))->Create(FALSE));
    object->mainBlock()->SetValue(MainBlock::shader_file, 0, PathToWide(std::filesystem::absolute(file)).c_str());
    const bool loaded = object->lastLoadSucceeded();
    nlohmann::json model = dialogModelOf(*object);
    model["shader"] = file;
    model["loaded"] = loaded;
    model["log"] = ToUTF8(object->getMessageLog());
    const std::string text = model.dump(2);
    object->DeleteMe();
    std::puts(text.c_str());
    return std::fflush(stdout) == 0 && loaded ? 0 : 1;
}

} // namespace

int runDialog(std::span<char*> args) {
    bool material = false;
    std::string file;
    for (char* arg : args) {
        if (!std::strcmp(arg, "--material"))
            material = true;
        else if (!std::strcmp(arg, "--texture"))
            material = false;
        else if (file.empty() && arg[0] != '-')
            file = arg;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (file.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    LibInitialize();
    return material ? printDialog<ZephraOSLMtl>(file) : printDialog<ZephraOSLTex>(file);
}

} // namespace zosl::app
