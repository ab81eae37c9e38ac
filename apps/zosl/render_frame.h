#pragma once
// One render of `zosl render`, shared by single images and sequences.
#include "platform/renderer/scene.h"

#include <optional>
#include <string>

namespace zosl::app {

// What the command line asks of every frame.
struct RenderRequest {
    std::string scenePath;
    std::optional<int> spp, threads;
    std::optional<double> time; // seconds; overrides the frame's own time
    std::optional<render::Region> region;
};

// Renders the scene as it is at `frame` into outPath (the scene's own output
// when empty), with a progress bar on stderr and a summary line on stdout;
// `label` starts every line it prints ("frame 7: "). 0 on success, 2 when the
// scene or the settings are refused, 1 when rendering or writing fails.
int renderFrame(const RenderRequest& req, double frame, const std::string& outPath, const std::string& label);

// `zosl render --frames LIST -o PATTERN [--resume]`.
int renderSequence(const RenderRequest& req, const std::string& frames, const std::string& pattern, bool resume);

} // namespace zosl::app
