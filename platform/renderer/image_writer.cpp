#include "platform/renderer/renderer.h"

#include "shadinglang/imageio/image_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace zosl::render {

namespace {

float srgbEncode(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

} // namespace

std::string checkWritable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    if (fs::is_directory(target, ec))
        return "cannot write '" + path + "': it is a folder";
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    if (!fs::is_directory(folder, ec))
        return "cannot write '" + path + "': the folder '" + folder.string() + "' does not exist";
    // Creating the file beside it that writeImage uses first is the one sure test.
    const std::string probe = path + ".partial";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return "cannot write '" + path + "': " + std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return "";
}

std::string writeImage(const Image& image, const std::string& path, const std::string& format) {
    const bool png = format == "png";
    if (!png && format != "exr")
        return "unknown image format '" + format + "'";
    // Write beside the target and move it into place, so a failed write never
    // leaves a half-written image under the requested name.
    const std::string temp = path + ".partial";
    // A PNG is a picture to look at: colour only, the environment included.
    // An EXR keeps coverage in alpha; its colour is premultiplied (what shows
    // through uncovered pixels is the environment, as emission).
    if (png && image.isRegion())
        return "cannot write '" + path + "': a region of a frame is written only as EXR";
    zosl::imageio::ImageToWrite file{
        .layout = {.width = image.width, .height = image.height, .channels = png ? 3 : 4,
                   .colorSpace = png ? "sRGB" : "Linear"},
        .fileFormat = png ? "png" : "openexr",
        .storedAs = png ? "uint8" : image.isRegion() ? "float" : "half"};
    if (image.isRegion()) {
        file.layout.x = image.x;
        file.layout.y = image.y;
        file.layout.fullWidth = image.fullWidth;
        file.layout.fullHeight = image.fullHeight;
    }
    std::vector<uint8_t> bytes;
    if (png) {
        bytes.resize(size_t(image.width) * image.height * 3);
        for (size_t i = 0, j = 0; i < image.rgba.size(); i += 4, j += 3)
            for (int c = 0; c < 3; ++c)
                bytes[j + c] = uint8_t(std::lround(srgbEncode(image.rgba[i + c]) * 255.0f));
        file.bytes = bytes.data();
    } else {
        file.floats = image.rgba.data();
    }
    // The image library names the file it was given; the user knows only `path`.
    auto named = [&](std::string text) {
        for (size_t at; (at = text.find(temp)) != std::string::npos;)
            text.replace(at, temp.size(), path);
        return "cannot write '" + path + "': " + text;
    };
    std::string error = zosl::imageio::writeImage(temp, file);
    std::error_code ec;
    if (error.empty()) {
        std::filesystem::rename(temp, path, ec);
        if (ec)
            error = ec.message();
    }
    if (!error.empty()) {
        std::filesystem::remove(temp, ec);
        return named(error);
    }
    return {};
}

} // namespace zosl::render
