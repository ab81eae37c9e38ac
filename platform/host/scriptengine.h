#pragma once
// ScriptEngine: the host's embedded Lua 5.4 script engine. Scripts create and
// find scene objects, read and write their parameters by name at the current
// time, set animation keys, call the functions and properties of the objects'
// published mix-in interfaces, and save, reset and load the scene. The API is
// described in docs/scripting.md.
#include <functional>
#include <string>

struct lua_State;
class Scene;

class ScriptEngine {
public:
    using LogSink = std::function<void(const std::string& line)>;

    // Runs scripts against scene; every zosl.log line (and print) goes to log.
    ScriptEngine(Scene& scene, LogSink log);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // False with "chunk:line: message" when the script fails.
    bool RunFile(const std::string& path, std::string& error);
    bool RunString(const std::string& code, std::string& error, const std::string& chunkName = "script");

    Scene& GetScene() { return scene_; }
    void Log(const std::string& line) { log_(line); }

private:
    bool finish(int status, std::string& error);

    Scene& scene_;
    LogSink log_;
    lua_State* L_ = nullptr;
};
