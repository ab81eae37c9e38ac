/*
 * Loads one reference rendering from the corpus's testsuite folder into a flat float buffer, so
 * tests can compare their own computed values with the stored pixels channel by channel.
 */
#pragma once
// Reads a reference rendering of the conformance cases as float pixels.

#include "tests/corpus.h"
#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

namespace zosl::stdlib::testing {

struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<float> pixels;

    // Channels are interleaved row by row: with width 4 and 3 channels, pixel (1, 2) starts at
    // index (2*4 + 1)*3 = 27. There is no bounds check.
    const float* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * channels]; }
};

inline bool readReferenceImage(const std::string& caseRelativePath, Image& img)
{
    auto in = OIIO::ImageInput::open(corpus::root().string() + "/testsuite/" + caseRelativePath);
    if (!in)
        return false;
    const OIIO::ImageSpec& spec = in->spec();
    img.width = spec.width;
    img.height = spec.height;
    img.channels = spec.nchannels;
    img.pixels.resize(size_t(img.width) * img.height * img.channels);
    // Reads subimage 0, mip level 0 and channels 0 up to channels, converted to float. A failed
    // read returns false but leaves the size fields set.
    return in->read_image(0, 0, 0, img.channels, OIIO::TypeDesc::FLOAT, img.pixels.data());
}

}  // namespace zosl::stdlib::testing
