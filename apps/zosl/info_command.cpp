// zosl info [--texture|--material] FILE: loads a shader file into a new shader
// object through the normal loading path and prints what the object made of it.
// Exits with 1 when the shader did not load; the object's log, which says why,
// is in the document and on stderr.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>

#include "platform/host/classdirectory.h"
#include "platform/host/widepath.h"
#include "platform/host/paramblock.h"
#include "plugin/plugin_entry.h"
#include "plugin/shader_info.h"

namespace zosl::app {

namespace {

// The module is linked into this program; the host lists its classes at start.
const bool moduleRegistered = [] {
    ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc);
    return true;
}();

template <class Object>
int printInfo(const std::string& file) {
    auto* object = static_cast<Object*>(static_cast<ClassDesc*>(LibClassDesc(std::is_same_v<Object, ZephraOSLTex> ? 0 : 1))
                                            ->Create(FALSE));
    object->mainBlock()->SetValue(MainBlock::shader_file, 0,
                                  PathToWide(std::filesystem::absolute(file)).c_str());
    const std::string text = describeShaderObject(*object).dump(2);
    const bool loaded = object->lastLoadSucceeded();
    std::string log = ToUTF8(object->getMessageLog());
    std::erase(log, '\r');
    log.erase(0, log.find_first_not_of('\n'));
    object->DeleteMe();
    std::puts(text.c_str());
    std::fflush(stdout);
    if (!loaded)
        std::fprintf(stderr, "zosl info: %s did not load:\n%s\n", file.c_str(), log.c_str());
    // The document is printed either way; the status says whether the shader loaded.
    return std::fflush(stdout) == 0 && loaded ? 0 : 1;
}

} // namespace

int runInfo(std::span<char*> args) {
    (void)moduleRegistered;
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
            std::fprintf(stderr, "usage: zosl info [--texture|--material] FILE\n");
            return 2;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: zosl info [--texture|--material] FILE\n");
        return 2;
    }
    LibInitialize();
    return material ? printInfo<ZephraOSLMtl>(file) : printInfo<ZephraOSLTex>(file);
}

} // namespace zosl::app
