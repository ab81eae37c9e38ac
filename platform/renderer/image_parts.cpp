/*
 * Checks a rendered frame file on disk against the expected frame size and region, and assembles a
 * whole frame from region files. Both go through the image I/O layer. checkFrameFile reads only
 * the stored layout. joinRegions reads pixels, copies each region into a four-channel frame and
 * counts how often each pixel is written. Any problem returns a text naming the cause or the file,
 * and an empty string means success.
 */
#include "platform/renderer/image_parts.h"

#include "shadinglang/imageio/image_files.h"

#include <filesystem>

namespace zosl::render {

std::string checkFrameFile(const std::string& path, int width, int height, const Region& region) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return "missing";
    zosl::imageio::ImageLayout spec;
    if (const std::string error = zosl::imageio::readLayout(path, spec); !error.empty())
        return "unreadable: " + error;
    // An empty region means the whole frame is expected, e.g. an 8x6 frame wants x 0, y 0, width
    // 8, height 6.
    const Region want = region.empty() ? Region{0, 0, width, height} : region;
    auto size = [](int w, int h) { return std::to_string(w) + "x" + std::to_string(h); };
    // The full frame size is compared before the stored window, so a frame of the wrong size is
    // reported as such even when its window also differs.
    if (spec.fullWidth != width || spec.fullHeight != height)
        return "a frame of " + size(spec.fullWidth, spec.fullHeight) + " pixels, not " + size(width, height);
    if (spec.x != want.x0 || spec.y != want.y0 || spec.width != want.width() || spec.height != want.height())
        return "holds pixels " + std::to_string(spec.x) + "," + std::to_string(spec.y) + " to " +
               std::to_string(spec.x + spec.width) + "," + std::to_string(spec.y + spec.height) +
               ", not the ones asked for";
    return {};
}

std::string joinRegions(const std::vector<std::string>& parts, Image& frame) {
    if (parts.empty())
        return "no regions to join";
    std::vector<unsigned char> covered;
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string& path = parts[k];
        zosl::imageio::Image part;
        if (const std::string error = zosl::imageio::readImage(path, part); !error.empty())
            return "cannot read '" + path + "': " + error;
        const zosl::imageio::ImageLayout& spec = part.layout;
        // The first part fixes the frame size, and every later part must name the same full size.
        if (k == 0) {
            frame = Image{};
            frame.width = spec.fullWidth;
            frame.height = spec.fullHeight;
            if (frame.width <= 0 || frame.height <= 0)
                return "'" + path + "' has no frame size";
            // Colour starts at zero and every coverage count at 0, so the final scan can find
            // pixels that no part wrote.
            frame.rgba.assign(size_t(frame.width) * frame.height * 4, 0.0f);
            covered.assign(size_t(frame.width) * frame.height, 0);
        } else if (spec.fullWidth != frame.width || spec.fullHeight != frame.height) {
            return "'" + path + "' belongs to a frame of another size";
        }
        if (spec.channels != 4)
            return "'" + path + "' is not a region written by zosl render (it has " + std::to_string(spec.channels) +
                   " channels)";
        // Bounds are checked before copying, so the frame index computed below stays inside
        // frame.rgba and covered.
        if (spec.x < 0 || spec.y < 0 || spec.x + spec.width > frame.width || spec.y + spec.height > frame.height)
            return "'" + path + "' lies outside its frame";
        const std::vector<float>& pixels = part.pixels;
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x) {
                const size_t at = size_t(spec.y + y) * frame.width + size_t(spec.x + x);
                // The post-increment reads the old count: a pixel already counted once means two
                // parts overlap, and the error returns before the second copy.
                if (covered[at]++)
                    return "'" + path + "' overlaps another region at pixel " + std::to_string(spec.x + x) + "," +
                           std::to_string(spec.y + y);
                // Part pixels are stored row by row within the part's own window, and `at` maps
                // them to the frame. For a part at x 4, y 2, its pixel (1,0) lands at frame index
                // 2 x width + 5.
                std::copy_n(&pixels[(size_t(y) * spec.width + x) * 4], 4, &frame.rgba[at * 4]);
            }
    }
    // Reports the first uncovered pixel in row order, splitting its index into column at % width
    // and row at / width.
    for (size_t at = 0; at < covered.size(); ++at)
        if (!covered[at])
            return "the regions leave pixel " + std::to_string(at % size_t(frame.width)) + "," +
                   std::to_string(at / size_t(frame.width)) + " uncovered";
    return {};
}

} // namespace zosl::render
