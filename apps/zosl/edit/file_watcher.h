#pragma once
// Watches the shader file the object was loaded from and tells the session
// when it changed on disk (by modification time and size, looked at a few
// times a second), so the object reloads by itself.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zosl::edit {

class FileWatcher {
public:
    // `currentFile` names the file to watch right now (empty: none);
    // `changed` is called from the watcher's thread.
    FileWatcher(std::function<std::string()> currentFile, std::function<void()> changed,
                std::chrono::milliseconds interval = std::chrono::milliseconds(200));
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    struct Stamp {
        bool exists = false;
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;

        bool operator==(const Stamp&) const = default;
    };

private:
    void run();

    std::function<std::string()> currentFile_;
    std::function<void()> changed_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::string file_; // what the watcher's thread looks at
    Stamp seen_;
    std::thread thread_;
};

} // namespace zosl::edit
