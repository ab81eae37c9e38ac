// zosl script FILE.lua: runs a Lua script against a fresh scene of the host.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/host/classdirectory.h"
#include "platform/host/widepath.h"
#include "platform/host/fileresolution.h"
#include "platform/host/scene.h"
#include "platform/host/scriptengine.h"
#include "platform/renderer/renderer.h"
#include "platform/renderer/scene_loader.h"
#include "plugin/plugin_entry.h"
#include "apps/zosl/native_materials.h"

namespace zosl::app {

namespace {

// The status a shell gives a program stopped by Ctrl-C.
constexpr int kInterruptedStatus = 128 + SIGINT;

// The first Ctrl-C asks the script to stop between instructions (a save in
// progress is finished, never left half-written); a second one ends the
// program at once, as usual.
extern "C" void onInterrupt(int) {
    ScriptEngine::Interrupt();
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

int runScript(std::span<char*> args) {
    CLI::App app("Run a Lua script against a new, empty scene (see docs/scripting.md).", "zosl script");
    std::string file;
    std::optional<double> timeLimit;
    size_t memoryLimitMB = ScriptEngine::kDefaultMemoryLimit >> 20;
    app.add_option("script", file, "the script (FILE.lua)")->required();
    app.add_option("--time-limit", timeLimit, "stop the script after this many seconds")
        ->check(CLI::PositiveNumber);
    app.add_option("--memory-limit", memoryLimitMB, "megabytes the script's data may take")
        ->check(CLI::Range(size_t(1), size_t(1) << 20))
        ->capture_default_str();
    std::vector<const char*> argv{"zosl script"};
    for (char* a : args)
        argv.push_back(a);
    try {
        app.parse(int(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2; // --help succeeds; anything else is a usage error
    }

    const std::filesystem::path script(file);
    // Files a script names without a folder are looked for beside it.
    const std::wstring folder = PathToWide(std::filesystem::absolute(script).parent_path());
    IFileResolutionManager::GetInstance()->AddSearchDirectory(folder.c_str());

    // The host loads the module: its classes join the directory.
    LibInitialize();
    ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc);

    Scene scene;
    ScriptEngine engine(scene, [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    });
    if (timeLimit)
        engine.SetTimeLimit(*timeLimit);
    engine.SetMemoryLimit(memoryLimitMB << 20);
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
    auto previous = std::signal(SIGINT, onInterrupt);
    const bool ok = engine.RunFile(script.string(), error);
    std::signal(SIGINT, previous);
    std::fflush(stdout);
    if (!ok) std::fprintf(stderr, "zosl script: %s\n", error.c_str());
    LibShutdown();
    if (engine.Interrupted())
        return kInterruptedStatus;
    return ok ? 0 : 1;
}

} // namespace zosl::app
