// zosl edit: the live shader editor in a browser. Loads a shader (or an
// object of a host scene file or of a render scene) into a shader object,
// serves the editor page on the loopback address and prints its address with
// the access token; runs until interrupted.
#include "apps/zosl/edit/edit_server.h"
#include "apps/zosl/edit/edit_session.h"
#include "apps/zosl/edit/file_watcher.h"
#include "apps/zosl/edit/preview.h"

#include "platform/host/fileresolution.h"
#include "plugin/plugin_entry.h"

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zosl::app {

namespace {

namespace fs = std::filesystem;
using namespace zosl::edit;

bool hasExtension(const fs::path& p, const char* ext) {
    std::string e = p.extension().string();
    for (char& c : e)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return e == ext;
}

bool isSceneFile(const fs::path& p) { return hasExtension(p, ".zscn") || hasExtension(p, ".json"); }

// A scene may name a shader outside the folders the page may write in: its
// source is shown, but compiling from the page cannot save it. Says so once,
// with the option that changes it.
void noteReadOnlyShader(EditSession& session, const FolderPolicy& folders, const fs::path& base) {
    const std::string shader = session.watchedFile();
    std::string error;
    if (!shader.empty() && !folders.resolve(shader, FolderPolicy::Access::Write, base, error))
        std::fprintf(stderr, "zosl edit: note: %s is outside the folders the page may write in; add --allow %s to "
                             "save its source from the page\n",
                     shader.c_str(), fs::path(shader).parent_path().c_str());
}

struct EditRequest {
    std::string file, objectName;
    bool material = false, texture = false;
    int port = 0;
    std::vector<std::string> allowed;
};

// The command line; an exit status when the run ends here (help, or a
// usage error).
std::optional<int> parseEditArgs(std::span<char*> args, EditRequest& req) {
    CLI::App app("Edit a shader live in a browser page: its parameters, its source and a progressive preview.",
                 "zosl edit");
    app.add_option("file", req.file,
                   "shader (.osl or .oso), host scene file (.zscn) or render scene (.json, as zosl render reads) to "
                   "open");
    app.add_flag("--material", req.material,
                 "load a shader into an OSL material (the default); in a scene, edit an OSL material");
    app.add_flag("--texture", req.texture,
                 "load a shader into an OSL texture map; in a scene, edit an OSL texture map");
    app.add_option("--object", req.objectName,
                   "in a scene: the object to edit (a host scene's object name, a render scene's material name; "
                   "default: the first OSL material or texture)");
    app.add_option("--port", req.port, "port on 127.0.0.1 (0: any free port)")->check(CLI::Range(0, 65535));
    app.add_option("--allow", req.allowed,
                   "folder the page may read and write files in (repeatable; the opened file's folder is always "
                   "allowed)");
    std::vector<const char*> argv{"zosl edit"};
    for (char* a : args)
        argv.push_back(a);
    try {
        app.parse(int(argv.size()), argv.data());
        if (req.material && req.texture)
            throw CLI::ValidationError("--material and --texture exclude each other");
        if (!req.objectName.empty() && !isSceneFile(req.file))
            throw CLI::ValidationError("--object names an object of a scene file (.zscn or .json)");
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    return std::nullopt;
}

// Interrupts are taken by one thread that stops the server; every thread
// started after this inherits the blocked mask.
sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

// The opened file (made absolute) and the folders the page may use: the
// opened file's, every --allow, else the current one. False with a message
// when a name is not what it should be.
bool chooseFolders(const EditRequest& req, fs::path& opened, FolderPolicy& folders) {
    std::error_code ec;
    if (!req.file.empty()) {
        opened = fs::weakly_canonical(fs::absolute(req.file), ec);
        if (ec || !fs::is_regular_file(opened, ec)) {
            std::fprintf(stderr, "zosl edit: no such file: %s\n", req.file.c_str());
            return false;
        }
        folders.allow(opened.parent_path(), FolderPolicy::Access::Write);
    }
    for (const std::string& dir : req.allowed) {
        if (!fs::is_directory(dir, ec)) {
            std::fprintf(stderr, "zosl edit: --allow %s: not a folder\n", dir.c_str());
            return false;
        }
        folders.allow(dir, FolderPolicy::Access::Write);
    }
    if (folders.folders(FolderPolicy::Access::Read).empty())
        folders.allow(fs::current_path(), FolderPolicy::Access::Write);
    return true;
}

// A scene's chosen object, or a shader loaded into a new texture or
// material (a shader that does not load is said and the page opens anyway);
// null with a message when a scene has nothing to edit.
std::unique_ptr<EditSession> openSession(const EditRequest& req, const fs::path& opened, const FolderPolicy& folders,
                                         const fs::path& base) {
    if (!opened.empty() && isSceneFile(opened)) {
        std::string error;
        SceneObjectChoice choice{.name = req.objectName, .kind = std::nullopt};
        if (req.texture || req.material)
            choice.kind = req.texture ? ObjectKind::Texture : ObjectKind::Material;
        std::unique_ptr<EditSession> session =
            hasExtension(opened, ".zscn") ? EditSession::fromSceneFile(opened, choice, folders, base, error)
                                          : EditSession::fromRenderScene(opened, choice, folders, base, error);
        if (!session) {
            std::fprintf(stderr, "zosl edit: %s\n", error.c_str());
            return nullptr;
        }
        noteReadOnlyShader(*session, folders, base);
        return session;
    }
    auto session =
        std::make_unique<EditSession>(req.texture ? ObjectKind::Texture : ObjectKind::Material, folders, base);
    if (!opened.empty()) {
        const Outcome loaded = session->open(opened.string());
        if (!loaded.succeeded())
            std::fprintf(stderr, "zosl edit: %s: %s\n", opened.c_str(), loaded.message.c_str());
    }
    return session;
}

// Serves the page, with its preview and the shader file watched, until an
// interrupt; the exit status.
int serveUntilStopped(EditSession& session, int port, const sigset_t& stopSignals) {
    int status = 0;
    Preview preview(session);
    session.setChangeListener([&preview] { preview.restart(); });
    FileWatcher watcher([&session] { return session.watchedFile(); }, [&session] { session.fileChangedOnDisk(); });
    EditServer server(session, preview, AccessToken());
    if (server.bind(port) < 0) {
        std::fprintf(stderr, "zosl edit: cannot listen on 127.0.0.1:%d\n", port);
        status = 1;
    } else {
        std::printf("zosl edit: open %s\n", server.url().c_str());
        std::fflush(stdout);
        std::thread stopper([&server, stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            server.stop();
        });
        server.serve();
        // serve() also returns when the socket fails; wake the stopper then.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    session.setChangeListener({});
    return status;
}

} // namespace

int runEdit(std::span<char*> args) {
    EditRequest req;
    if (const std::optional<int> exit = parseEditArgs(args, req))
        return *exit;
    const sigset_t stopSignals = blockStopSignals();
    fs::path opened;
    FolderPolicy folders;
    if (!chooseFolders(req, opened, folders))
        return 2;
    const fs::path base = folders.folders(FolderPolicy::Access::Read).front();

    LibInitialize();
    std::unique_ptr<EditSession> session = openSession(req, opened, folders, base);
    if (!session)
        return 2;
    const int status = serveUntilStopped(*session, req.port, stopSignals);
    session.reset();
    LibShutdown();
    return status;
}

} // namespace zosl::app
