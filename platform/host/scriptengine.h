#pragma once
// ScriptEngine: the host's embedded Lua 5.4 script engine. Scripts create and
// find scene objects, read and write their parameters by name at the current
// time, set animation keys, call the functions and properties of the objects'
// published mix-in interfaces, and save, reset and load the scene. The API is
// described in docs/scripting.md.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/maxtypes.h"

struct lua_State;
class Scene;
class ReferenceTarget;

class ScriptEngine {
public:
    using LogSink = std::function<void(const std::string& line)>;

    // Runs scripts against scene; every zosl.log line (and print) goes to log.
    ScriptEngine(Scene& scene, LogSink log);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // False with "chunk:line: message" when the script fails. Relative paths
    // the script gives zosl.save and zosl.load are taken from the script's
    // folder (from the working folder for RunString).
    bool RunFile(const std::string& path, std::string& error);
    bool RunString(const std::string& code, std::string& error, const std::string& chunkName = "script");

    // Limits of each run: seconds (0: none) and bytes the script's own data may
    // take. A script past either stops with an error, as does one interrupted.
    void SetTimeLimit(double seconds) { timeLimit_ = seconds; }
    void SetMemoryLimit(size_t bytes) { memoryLimit_ = bytes; }
    static constexpr size_t kDefaultMemoryLimit = size_t(1) << 30;
    // Asks the running script to stop at its next instructions; safe to call
    // from a signal handler. Cleared when the next run starts.
    static void Interrupt();
    // Whether the last run stopped because of Interrupt().
    bool Interrupted() const { return interrupted_; }

    Scene& GetScene() { return scene_; }
    void Log(const std::string& line) { log_(line); }
    // `path` as the script means it: relative paths from the script's folder.
    std::string ScriptPath(const std::string& path) const;

    // What a run may still use; read by the engine's allocator and hook.
    struct Budget;

    // Renders the scene file at scenePath to outputPath (empty: the file's
    // own output), with entries {"object": NAME} naming objects of this
    // scene; returns an error text, empty on success. The program that can
    // render provides it; zosl.render fails without one.
    using RenderHook = std::function<std::string(const std::string& scenePath, const std::string& outputPath)>;
    void SetRenderHook(RenderHook hook) { render_ = std::move(hook); }
    const RenderHook& GetRenderHook() const { return render_; }

    // Objects evaluated by zosl.evalColor are brought up to time t and begun
    // as for a render once (with everything they reference), and ended when
    // the scene or the time changes, or before a render.
    void BeginEvaluation(ReferenceTarget* obj, TimeValue t);
    void EndEvaluations();

private:
    bool finish(int status, std::string& error);

    Scene& scene_;
    LogSink log_;
    lua_State* L_ = nullptr;
    RenderHook render_;
    std::vector<ReferenceTarget*> evaluating_;
    TimeValue evaluationTime_ = 0;
    std::string baseDir_;
    double timeLimit_ = 0;
    size_t memoryLimit_ = kDefaultMemoryLimit;
    bool interrupted_ = false;
    std::unique_ptr<Budget> budget_;
};
