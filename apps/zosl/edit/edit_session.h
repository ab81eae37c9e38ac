#pragma once
// The editor's state: one shader object in a host scene, and every action the
// page can take on it. All of them run one at a time under the object's lock,
// as they would on the host's user-interface thread; the preview renders under
// the same lock.
#include "apps/zosl/edit/access.h"
#include "apps/zosl/edit/edited_object.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class ParamDef;
class Scene;
class Texmap;

namespace zosl::render {
struct Scene;
}

namespace zosl::edit {

// What became of a request: the server turns the status into an HTTP answer.
struct Outcome {
    enum class Status { Ok, BadRequest, Forbidden, NotFound, Failed };
    Status status = Status::Ok;
    std::string message;

    static Outcome ok(std::string message = {}) { return {Status::Ok, std::move(message)}; }
    static Outcome bad(std::string message) { return {Status::BadRequest, std::move(message)}; }
    static Outcome forbidden(std::string message) { return {Status::Forbidden, std::move(message)}; }
    static Outcome notFound(std::string message) { return {Status::NotFound, std::move(message)}; }
    static Outcome failed(std::string message) { return {Status::Failed, std::move(message)}; }
    bool succeeded() const { return status == Status::Ok; }
};

// Which object of a scene to edit: the one named, else the first OSL object,
// in either case of the kind given, if one is.
struct SceneObjectChoice {
    std::string name = {};
    std::optional<ObjectKind> kind = {};
};

class EditSession {
public:
    // `base` is where relative paths in requests start (the first allowed folder).
    EditSession(ObjectKind kind, FolderPolicy folders, std::filesystem::path base);
    // Opens a host scene file and edits its shader object named `choice.name`,
    // or its first one (of `choice.kind`, when given).
    static std::unique_ptr<EditSession> fromSceneFile(const std::filesystem::path& file, const SceneObjectChoice& choice,
                                                      FolderPolicy folders, std::filesystem::path base,
                                                      std::string& error);
    // Opens a render scene (the JSON scene `zosl render` reads) and edits its
    // OSL material named `choice.name`, or else its first OSL material, or its
    // first OSL texture map (only the kind `choice.kind`, when given). The
    // render scene is only read: saving writes a host scene file holding the
    // edited object, and never over `file`.
    static std::unique_ptr<EditSession> fromRenderScene(const std::filesystem::path& file,
                                                        const SceneObjectChoice& choice, FolderPolicy folders,
                                                        std::filesystem::path base, std::string& error);
    ~EditSession();
    EditSession(const EditSession&) = delete;
    EditSession& operator=(const EditSession&) = delete;

    // Called after every change that may change the object or its picture.
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }
    // Counts changes; the page redraws its rollouts when it moves.
    uint64_t revision() const { return revision_.load(); }

    nlohmann::json model();

    // The shader menu and file actions.
    Outcome open(const std::string& path);
    Outcome reload(bool keepValues);
    Outcome clear();
    Outcome openRecent(int index);
    Outcome clearRecent();
    Outcome saveObjectCode(const std::string& path);
    Outcome exportSource(const std::string& path);
    Outcome saveScene(const std::string& path);
    // Reads a file inside the allowed folders (a shader or a header) as text.
    Outcome readSource(const std::string& path, std::string& text);

    // Parameters.
    Outcome setTweak(const std::string& name, const nlohmann::json& value);
    Outcome choosePreset(const std::string& name, int index);
    Outcome setMapOnTweak(const std::string& name, const nlohmann::json& map);
    Outcome setGeneral(const std::string& name, const nlohmann::json& value);

    // The source editor: the shader file's text, or the Quick Shader text.
    Outcome compile(const std::string& source);
    Outcome setQuickShader(bool on);

    // The file watcher's view: the file the object was loaded from, and what
    // to do when it changed on disk. Asking does not wait for the object, so
    // the watcher's polls never hold up the preview.
    std::string watchedFile();
    void fileChangedOnDisk();

    // Runs `f(object)` under the object's lock (the preview renders this way).
    template <class F>
    auto withObject(F&& f) {
        std::lock_guard<std::mutex> hold(lock_);
        return f(*object_);
    }
    // True while a request waits for the object's lock: the preview starts no
    // pass then, so a change waits for at most the pass already running.
    bool requestWaiting() const { return waiting_.load() > 0; }

private:
    // The object's lock as a request takes it, counted while it waits.
    class RequestLock {
    public:
        explicit RequestLock(EditSession& session) : session_(session) {
            ++session_.waiting_;
            session_.lock_.lock();
            --session_.waiting_;
        }
        ~RequestLock() { session_.lock_.unlock(); }
        RequestLock(const RequestLock&) = delete;
        RequestLock& operator=(const RequestLock&) = delete;

    private:
        EditSession& session_;
    };

    EditSession(std::unique_ptr<Scene> scene, std::unique_ptr<EditedObject> object, FolderPolicy folders,
                std::filesystem::path base);

    void changed();
    // The shader file the watcher should look at; called under the object's lock.
    std::string shaderFileToWatch();
    // The folders `readSource` may read: the allowed ones, the shader's own
    // folder and the folders its includes are searched in.
    FolderPolicy readableFolders();
    Outcome loadFile(const std::filesystem::path& file);
    // The path resolved inside the allowed folders, or nothing with `refused` set.
    std::optional<std::filesystem::path> allowedPath(const std::string& path, FolderPolicy::Access access,
                                                     Outcome& refused);
    Outcome reloadChecked(bool keepValues);
    std::string pluginIncludeDir();
    nlohmann::json tweakRows();
    nlohmann::json dialogRows();
    int tweakIndex(const std::string& name);
    // The tweak block's parameter of the named tweak, or null.
    const ParamDef* tweakParam(const std::string& name);
    Outcome makeMap(const nlohmann::json& map, Texmap*& made);
    Outcome applyMapSetting(Texmap& map, const std::string& key, nlohmann::json value);

    std::mutex lock_;
    std::atomic<int> waiting_{0};
    // A render scene the object came from owns it; it goes before the host
    // scene, which then holds an empty reference.
    std::unique_ptr<render::Scene> renderScene_;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<EditedObject> object_;
    // Where the page offers to save the host scene, and a file it must never
    // write over (the render scene the session was opened from).
    std::filesystem::path sceneFile_;
    std::filesystem::path readOnlyFile_;
    FolderPolicy folders_;
    std::filesystem::path base_;
    std::function<void()> listener_;
    std::atomic<uint64_t> revision_{1};
    // What the page's last compile wrote to the shader file: the watcher's
    // report of that write needs no second reload.
    std::string written_;
    std::mutex watchedLock_;
    std::string watched_; // guarded by watchedLock_
};

} // namespace zosl::edit
