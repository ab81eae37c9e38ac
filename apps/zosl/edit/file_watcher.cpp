#include "apps/zosl/edit/file_watcher.h"

#include <filesystem>

namespace zosl::edit {

namespace {

namespace fs = std::filesystem;

using Stamp = FileWatcher::Stamp;

Stamp stampOf(const std::string& file) {
    Stamp s;
    std::error_code ec;
    if (file.empty())
        return s;
    s.time = fs::last_write_time(file, ec);
    if (ec)
        return s;
    s.size = fs::file_size(file, ec);
    s.exists = !ec;
    return s;
}

} // namespace

FileWatcher::FileWatcher(std::function<std::string()> currentFile, std::function<void()> changed,
                         std::chrono::milliseconds interval)
    : currentFile_(std::move(currentFile)), changed_(std::move(changed)), interval_(interval) {
    // The file as it is now is the one loaded: a change from here on reloads.
    file_ = currentFile_();
    seen_ = stampOf(file_);
    thread_ = std::thread([this] { run(); });
}

FileWatcher::~FileWatcher() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void FileWatcher::run() {
    std::string& file = file_;
    Stamp& seen = seen_;
    std::unique_lock<std::mutex> hold(mutex_);
    while (!wake_.wait_for(hold, interval_, [this] { return stop_; })) {
        hold.unlock();
        const std::string now = currentFile_();
        if (now != file) {
            // Another file was opened: it was just loaded, watch it from here.
            file = now;
            seen = stampOf(file);
        } else {
            const Stamp stamp = stampOf(file);
            // A file that went away is not reloaded (an editor may be saving
            // it by replacing it); it is when it comes back.
            if (stamp.exists && stamp != seen) {
                seen = stamp;
                changed_();
            } else if (!stamp.exists) {
                seen = stamp;
            }
        }
        hold.lock();
    }
}

} // namespace zosl::edit
