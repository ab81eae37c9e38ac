#pragma once
// Image files and the texture system, through the image library loaded on
// first use. The library pulls in a few hundred shared libraries whose loading
// costs a quarter of a second; a program that never touches an image (help,
// shader queries, most shading runs) never pays for it.
#include <OpenImageIO/oiioversion.h>

#include <string>
#include <vector>

OIIO_NAMESPACE_BEGIN
class TextureSystem;
OIIO_NAMESPACE_END

namespace zosl::imageio {

// Where an image's pixels lie in their frame, and how the file stores them.
struct ImageLayout {
    int width = 0, height = 0, channels = 0;
    int x = 0, y = 0;                   // the pixels' origin within the frame
    int fullWidth = 0, fullHeight = 0;  // the frame (the pixels' own size when the file names none)
    int alphaChannel = -1;
    bool eightBit = false;              // stored as 8-bit integers
    std::string colorSpace = {};        // as the file names it; empty when it names none
};

struct Image {
    ImageLayout layout;
    std::vector<float> pixels;  // channels interleaved, rows top first
};

// Each returns an empty string when it succeeds, or else what went wrong.
std::string readLayout(const std::string& path, ImageLayout& layout);
std::string readImage(const std::string& path, Image& image);

struct ImageToWrite {
    ImageLayout layout;       // size, channels, window and colour space recorded in the file
    std::string fileFormat = {};  // "png", "openexr", ...; empty: from the path's extension
    std::string storedAs = {};    // "uint8", "half", "float", ...; empty: as given
    // Exactly one of these, channels interleaved, rows top first.
    const float* floats = nullptr;
    const int* ints = nullptr;
    const unsigned char* bytes = nullptr;
};
std::string writeImage(const std::string& path, const ImageToWrite& image);

// The image library's shared texture system, made on first use; null (with
// the reason in `error`) when the library cannot be loaded.
OIIO::TextureSystem* sharedTextureSystem(std::string* error = nullptr);

} // namespace zosl::imageio
