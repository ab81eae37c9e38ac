#include "plugin/plugin_entry.h"

#include <mutex>

#include "plugin/class_descs.h"
#include "ui/recent_files.h"

const MCHAR* LibDescription() { return L"ZephraOSL plugin"; }

int LibNumberClasses() { return 2; }

ClassDesc* LibClassDesc(int i) {
    switch (i) {
    case 0:
        return GetZephraOSLTexDesc();
    case 1:
        return GetZephraOSLMtlDesc();
    default:
        return nullptr;
    }
}

// Release 20000, API 50, revision 0 of the host SDK.
ULONG LibVersion() { return 0x4E203200; }

namespace {

// The module's life runs from LibInitialize to LibShutdown; a host that loads
// it again starts a new one, which reads the recent files again.
std::mutex lifeMutex;
bool started = false;

} // namespace

int LibInitialize() {
    std::lock_guard<std::mutex> lock(lifeMutex);
    if (!started)
        RecentFiles::instance().load(RecentFiles::defaultFile());
    started = true;
    return 1;
}

int LibShutdown() {
    std::lock_guard<std::mutex> lock(lifeMutex);
    RecentFiles::instance().save(RecentFiles::defaultFile());
    started = false;
    return 1;
}
