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

int LibInitialize() {
    static std::once_flag once;
    std::call_once(once, [] { RecentFiles::instance().load(RecentFiles::defaultFile()); });
    return 1;
}

int LibShutdown() {
    RecentFiles::instance().save(RecentFiles::defaultFile());
    return 1;
}
