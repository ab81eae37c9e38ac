#pragma once
// Frames on disk as a sequence renderer sees them: whether a frame was
// written completely, and a frame joined from regions rendered apart.
#include "platform/renderer/renderer.h"

#include <string>
#include <vector>

namespace zosl::render {

// Empty when `path` holds a complete image of `width` x `height` pixels (the
// whole frame, or exactly `region` of it when the region is not empty); else
// why not ("missing", "2x2 pixels, not 8x6", ...).
std::string checkFrameFile(const std::string& path, int width, int height, const Region& region = {});

// Reads regions written by writeImage and places them in one whole frame.
// The regions must belong to frames of one size and cover every pixel
// exactly once; an error text otherwise, empty on success.
std::string joinRegions(const std::vector<std::string>& parts, Image& frame);

} // namespace zosl::render
