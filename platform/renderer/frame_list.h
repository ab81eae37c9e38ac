#pragma once
// Frame lists and output patterns of image sequences. A list is written as
// frames and ranges separated by commas: "7", "1-24", "1-24x2" (every second
// frame from 1), "1-10,15,20-30x5". An output pattern holds one run of '#'
// where the frame number goes, zero-padded to the run's length
// ("out.####.exr" gives out.0007.exr for frame 7).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zosl::render {

// The frames in ascending order, each once; nullopt with `error` saying what
// is wrong (empty, reversed, a step that is not positive, not a number).
std::optional<std::vector<int>> parseFrameList(std::string_view text, std::string& error);

// The shortest text parseFrameList reads back as `frames` (ascending, unique).
std::string formatFrameList(const std::vector<int>& frames);

// Empty when `pattern` holds exactly one run of '#', else what is wrong.
std::string checkFramePattern(std::string_view pattern);

// The pattern with its '#' run replaced by the frame number.
std::string framePath(std::string_view pattern, int frame);

} // namespace zosl::render
