// Feeds arbitrary bytes to the host's saved-scene loader, with the module's
// classes registered: chunks, object data, references (their kinds and
// cycles) and the post-load steps must fail cleanly or load, never crash.
// Seeds: scene files written by zosl.save (fuzz/make_seeds.py writes some).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/classdirectory.h"
#include "platform/host/scene.h"
#include "plugin/plugin_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        LibInitialize();
        ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc);
        return true;
    }();
    (void)registered;
    Scene scene;
    std::string error;
    std::vector<std::string> warnings;
    if (scene.LoadFromBytes(reinterpret_cast<const char*>(data), size, error, warnings)) {
        // What loaded must also save.
        std::vector<char> bytes;
        scene.SaveToBytes(bytes, error);
    }
    return 0;
}
