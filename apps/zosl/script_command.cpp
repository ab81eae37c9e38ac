// zosl script FILE.lua: runs a Lua script against a fresh scene of the host.
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "platform/host/classdirectory.h"
#include "platform/host/fileresolution.h"
#include "platform/host/scene.h"
#include "platform/host/scriptengine.h"
#include "platform/renderer/renderer.h"
#include "platform/renderer/scene_loader.h"
#include "plugin/plugin_entry.h"
#include "apps/zosl/native_materials.h"

namespace zosl::app {

int runScript(std::span<char*> args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: zosl script FILE.lua\n");
        return 2;
    }
    const std::filesystem::path script(args[0]);
    // Files a script names without a folder are looked for beside it.
    const std::wstring folder = std::filesystem::absolute(script).parent_path().wstring();
    IFileResolutionManager::GetInstance()->AddSearchDirectory(folder.c_str());

    // The host loads the module: its classes join the directory.
    LibInitialize();
    ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc);

    Scene scene;
    ScriptEngine engine(scene, [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    });
    // zosl.render: scene files may name the script's objects.
    registerNativeMaterials();
    engine.SetRenderHook([&scene](const std::string& scenePath, const std::string& output) -> std::string {
        std::string error;
        auto resolve = [&scene](const std::string& name) { return scene.Find(MSTR::FromUTF8(name)); };
        auto loaded = render::loadScene(scenePath, error, 0, resolve);
        if (!loaded)
            return error;
        if (!output.empty()) {
            loaded->output.path = output;
            loaded->output.format.clear();
        }
        if (std::string bad = render::checkOutputPath(loaded->output); !bad.empty())
            return loaded->output.path + ": " + bad;
        auto renderer = render::Renderer::create(*loaded, error);
        if (!renderer)
            return error;
        render::RenderStats stats;
        const render::Image image = renderer->render(stats);
        return render::writeImage(image, loaded->output.path, loaded->output.format);
    });
    std::string error;
    const bool ok = engine.RunFile(script.string(), error);
    std::fflush(stdout);
    if (!ok) std::fprintf(stderr, "zosl script: %s\n", error.c_str());
    LibShutdown();
    return ok ? 0 : 1;
}

} // namespace zosl::app
