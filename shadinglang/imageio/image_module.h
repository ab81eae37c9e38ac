#pragma once
// What the image module hands the loader: one table of functions, found by
// the one unmangled name below.
#include "shadinglang/imageio/image_files.h"

namespace zosl::imageio {

struct ImageModule {
    std::string (*readImage)(const std::string& path, Image& image, bool withPixels);
    std::string (*writeImage)(const std::string& path, const ImageToWrite& image);
    OIIO::TextureSystem* (*sharedTextureSystem)();
};

} // namespace zosl::imageio

#define ZOSL_IMAGE_MODULE_ENTRY "zosl_image_module"
extern "C" const zosl::imageio::ImageModule* zosl_image_module();
