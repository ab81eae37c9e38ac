/*
 * Reaches image files and the texture system through a separately built module that is loaded with
 * dlopen the first time any of these functions is called. The loaded table of function pointers,
 * or the reason loading failed, is kept for the whole process, and every public function checks it
 * first, returning the stored error string when there is no table.
 */
#include "shadinglang/imageio/image_files.h"

#include "shadinglang/imageio/image_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace zosl::imageio {
namespace {

constexpr const char* kModuleFile = "libzosl_images.so";

struct LoadedModule {
    const ImageModule* table = nullptr;
    std::string error;
};

// The module travels with the programs, in the "zephraosl" folder beside the
// running program; a program run from elsewhere (a test, a benchmark) uses
// the one the build made.
std::filesystem::path modulePath() {
    std::error_code ec;
    // On Linux, /proc/self/exe names the running executable; if it cannot be read, the code falls
    // back to the build directory.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = program.parent_path() / "zephraosl" / kModuleFile;
        if (std::filesystem::exists(beside, ec))
            return beside;
    }
    return std::filesystem::path(ZOSL_IMAGE_MODULE_DIR) / kModuleFile;
}

const LoadedModule& module() {
    // A function-local static is initialised once, even if threads race to it, so loading happens
    // only once; a failure is remembered and never retried. The handle is never closed, which
    // keeps the library loaded while the table's function pointers are in use.
    static const LoadedModule m = [] {
        LoadedModule r;
        const std::string path = modulePath().string();
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            // dlerror may return null, in which case the message shows the path instead.
            r.error = "cannot load the image library: " + std::string(why ? why : path);
            return r;
        }
        using Entry = const ImageModule* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, ZOSL_IMAGE_MODULE_ENTRY));
        if (!entry) {
            r.error = "cannot load the image library: " + path + " has no " ZOSL_IMAGE_MODULE_ENTRY;
            return r;
        }
        r.table = entry();
        return r;
    }();
    return m;
}

} // namespace


std::string readLayout(const std::string& path, ImageLayout& layout) {
    const LoadedModule& m = module();
    if (!m.table)
        return m.error;
    Image image;
    // Reading without pixels fills in only the layout, so this avoids decoding the image data.
    std::string error = m.table->readImage(path, image, false);
    layout = image.layout;
    return error;
}

std::string readImage(const std::string& path, Image& image) {
    const LoadedModule& m = module();
    return m.table ? m.table->readImage(path, image, true) : m.error;
}

std::string writeImage(const std::string& path, const ImageToWrite& image) {
    const LoadedModule& m = module();
    return m.table ? m.table->writeImage(path, image) : m.error;
}

OIIO::TextureSystem* sharedTextureSystem(std::string* error) {
    const LoadedModule& m = module();
    if (!m.table) {
        if (error)
            *error = m.error;
        return nullptr;
    }
    return m.table->sharedTextureSystem();
}

} // namespace zosl::imageio
