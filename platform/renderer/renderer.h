#pragma once
// Renders a scene: builds its geometry and lights, then traces the image in
// tiles on all cores (or the number of threads the scene asks for).
#include "platform/renderer/scene.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zosl::render {

struct Image {
    int width = 0, height = 0;
    std::vector<float> rgba;   // linear colour (what the camera sees) and coverage, rows top first
    // A region of a larger frame sits at (x, y) in a frame of fullWidth x
    // fullHeight; a whole frame has x = y = 0 and fullWidth = 0.
    int x = 0, y = 0;
    int fullWidth = 0, fullHeight = 0;

    const float* pixel(int px, int py) const { return &rgba[(size_t(py) * width + px) * 4]; }
    bool isRegion() const { return fullWidth > 0; }
};

struct RenderStats {
    int threads = 0;
    int spp = 0;
    uint64_t rays = 0;         // camera, secondary and shadow rays
    double seconds = 0;
    bool cancelled = false;    // stopped early: the image is incomplete
};

// Called from render threads as samples are taken (done of total steps of the
// work); never blocks them (a call is skipped while the previous one is still
// running). Last call: done == total.
using ProgressFn = std::function<void(int done, int total)>;

// Asked by render threads before each row of pixels, from several threads at
// once, so it must be cheap and thread-safe; once it answers true the render
// takes no more samples and returns with RenderStats::cancelled set.
using CancelFn = std::function<bool()>;

class Renderer {
public:
    // Null with `error` set when the scene cannot be prepared.
    static std::unique_ptr<Renderer> create(Scene& scene, std::string& error);
    ~Renderer();

    // A cancelled render returns what it had traced (rows it never reached
    // stay black and transparent), makes no last progress call and leaves the
    // render channels as incomplete as the image.
    Image render(RenderStats& stats, const ProgressFn& progress = {}, const CancelFn& cancelled = {});
    // The render channels the scene asked for, in its order, after render().
    const std::vector<Image>& channelImages() const;

private:
    struct Impl;
    explicit Renderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Writes a PNG (8-bit RGB, sRGB-encoded) or an EXR (linear RGBA, half float)
// through OpenImageIO; an error text on failure, empty on success. A region
// is written only as EXR, in 32-bit float and placed in its frame (its data
// window), so that joining regions gives the whole frame's image exactly.
std::string writeImage(const Image& image, const std::string& path, const std::string& format);
// Whether an image could be written at `path` now (its folder exists and takes
// new files, and the path is not a folder): an error text naming the path, or
// empty. Checked before a render, so a long render is not lost at the end.
std::string checkWritable(const std::string& path);

} // namespace zosl::render
