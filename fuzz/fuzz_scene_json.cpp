// Feeds arbitrary text to the renderer's scene loader as a JSON scene: every
// mistake must become an error naming its place, never a crash. Objects are
// created and deleted as a render would (host maps, native materials).
// Seeds: examples/scenes/*.json and tests/platform/renderer/data/*.json.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/zosl/native_materials.h"
#include "platform/renderer/scene_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        zosl::app::registerNativeMaterials();
        return true;
    }();
    (void)registered;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    // Relative file names resolve in a folder that does not exist.
    auto scene = zosl::render::parseScene(text, "/nonexistent-fuzz-folder", "fuzz.json", error);
    return 0;
}
