// The image module: the only code of ours that links the image library. The
// programs load it on first use (see image_files.h).
#include "shadinglang/imageio/image_module.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>

namespace zosl::imageio {
namespace {

// A header can claim any size; a float per channel of more than this many
// values (4 GB) is refused before anything is allocated.
constexpr size_t kMaxImageValues = size_t(1) << 30;

// OIIO::geterror holds the library's global error text; when it is empty, the caller's own message
// is used.
std::string libraryError(const std::string& fallback) {
    std::string text = OIIO::geterror();
    return text.empty() ? fallback : text;
}

// eightBit is set only when the file's storage type is exactly UINT8. colorSpace is empty when the
// file has no "oiio:ColorSpace" attribute.
ImageLayout layoutOf(const OIIO::ImageSpec& spec) {
    return {.width = spec.width,
            .height = spec.height,
            .channels = spec.nchannels,
            .x = spec.x,
            .y = spec.y,
            .fullWidth = spec.full_width,
            .fullHeight = spec.full_height,
            .alphaChannel = spec.alpha_channel,
            .eightBit = spec.format.basetype == OIIO::TypeDesc::UINT8,
            .colorSpace = spec.get_string_attribute("oiio:ColorSpace")};
}

std::string read(const std::string& path, Image& image, bool withPixels) {
    auto in = OIIO::ImageInput::open(path);
    if (!in)
        return libraryError("cannot open " + path);
    // The layout is stored before the pixel checks, so a layout-only read still reports the size
    // even for an image that has no pixels.
    image.layout = layoutOf(in->spec());
    const ImageLayout& l = image.layout;
    if (!withPixels)
        return {};
    if (l.width <= 0 || l.height <= 0 || l.channels <= 0)
        return "the image has no pixels";
    // The limit is tested by dividing instead of multiplying, so a huge header cannot overflow.
    // For example, 32768x32768 with 4 channels gives 2^30 pixels, which is more than 2^30/4, so
    // the image is refused.
    if (size_t(l.width) * size_t(l.height) > kMaxImageValues / size_t(l.channels))
        return "the image is too large (" + std::to_string(l.width) + "x" + std::to_string(l.height) + " pixels of " +
               std::to_string(l.channels) + " channels)";
    image.pixels.resize(size_t(l.width) * size_t(l.height) * size_t(l.channels));
    // Reads subimage 0, mip level 0 and channels 0 up to channels, converted to float.
    if (!in->read_image(0, 0, 0, l.channels, OIIO::TypeDesc::FLOAT, image.pixels.data())) {
        // On failure, no partly filled buffer is returned.
        image.pixels.clear();
        const std::string error = in->geterror();
        return error.empty() ? "cannot read " + path : error;
    }
    return {};
}

std::string write(const std::string& path, const ImageToWrite& image) {
    const ImageLayout& l = image.layout;
    // The pointers are checked in the order floats, ints, bytes; the first non-null one sets the
    // type of the data passed in, and bytes are taken to be UINT8.
    const OIIO::TypeDesc given = image.floats ? OIIO::TypeDesc::FLOAT
                                 : image.ints ? OIIO::TypeDesc::INT
                                              : OIIO::TypeDesc::UINT8;
    const void* pixels = image.floats ? static_cast<const void*>(image.floats)
                         : image.ints ? static_cast<const void*>(image.ints)
                                      : static_cast<const void*>(image.bytes);
    if (!pixels)
        return "no pixels to write";
    // When no format is named, the writer is chosen from the path's extension.
    auto out = OIIO::ImageOutput::create(image.fileFormat.empty() ? path : image.fileFormat);
    if (!out)
        return libraryError("no image writer for " + (image.fileFormat.empty() ? path : image.fileFormat));
    // TypeDesc parses names such as "half"; a name it does not know gives UNKNOWN.
    const OIIO::TypeDesc stored = image.storedAs.empty() ? given : OIIO::TypeDesc(image.storedAs);
    if (stored == OIIO::TypeDesc::UNKNOWN)
        return "unknown pixel type \"" + image.storedAs + "\"";
    OIIO::ImageSpec spec(l.width, l.height, l.channels, stored);
    spec.x = l.x;
    spec.y = l.y;
    // The frame always starts at 0,0. A frame width or height of zero falls back to the pixel
    // size.
    spec.full_x = spec.full_y = 0;
    spec.full_width = l.fullWidth > 0 ? l.fullWidth : l.width;
    spec.full_height = l.fullHeight > 0 ? l.fullHeight : l.height;
    if (l.alphaChannel >= 0)
        spec.alpha_channel = l.alphaChannel;
    if (!l.colorSpace.empty())
        spec.attribute("oiio:ColorSpace", l.colorSpace);
    if (!out->open(path, spec))
        return out->geterror();
    // Pixels are passed in as `given`, and the writer converts them to `stored`. A close error is
    // reported only when the write itself succeeded, so the first error is the one returned.
    std::string error = out->write_image(given, pixels) ? "" : out->geterror();
    if (!out->close() && error.empty())
        error = out->geterror();
    return error;
}

// Passing true asks for the process-wide shared texture system rather than a private one.
OIIO::TextureSystem* sharedTextures() { return OIIO::TextureSystem::create(true); }

const ImageModule kModule = {.readImage = read, .writeImage = write, .sharedTextureSystem = sharedTextures};

} // namespace
} // namespace zosl::imageio

// C linkage and default visibility export this under its plain name, so the loader's
// dlsym(ZOSL_IMAGE_MODULE_ENTRY) finds it.
extern "C" __attribute__((visibility("default"))) const zosl::imageio::ImageModule* zosl_image_module() {
    return &zosl::imageio::kModule;
}
