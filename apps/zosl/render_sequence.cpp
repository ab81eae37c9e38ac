// zosl render --frames: a sequence of frames, each read from the scene at its
// own time and written under the output pattern. A frame that fails is
// reported and the others still render; the exit status says whether all did.
#include "native_materials.h"
#include "render_frame.h"

#include "platform/renderer/frame_list.h"
#include "platform/renderer/image_parts.h"
#include "platform/renderer/scene_loader.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zosl::app {

namespace fs = std::filesystem;

int renderSequence(const RenderRequest& req, const std::string& frameText, const std::string& pattern, bool resume) {
    std::string error;
    auto frames = render::parseFrameList(frameText, error);
    if (!frames) {
        std::fprintf(stderr, "zosl render: --frames: %s\n", error.c_str());
        return 2;
    }
    if (pattern.empty()) {
        std::fprintf(stderr, "zosl render: --frames needs -o with an output pattern such as out.####.exr\n");
        return 2;
    }
    if (error = render::checkFramePattern(pattern); !error.empty()) {
        std::fprintf(stderr, "zosl render: %s\n", error.c_str());
        return 2;
    }
    render::OutputDesc probe{render::framePath(pattern, frames->front()), ""};
    if (error = render::checkOutputPath(probe); !error.empty()) {
        std::fprintf(stderr, "zosl render: %s: %s\n", pattern.c_str(), error.c_str());
        return 2;
    }
    // The sequence's folder is made for it, as renderers do; one that cannot
    // be made stops the sequence before any frame renders.
    const fs::path folder = fs::path(pattern).parent_path();
    std::error_code ec;
    if (!folder.empty() && (fs::create_directories(folder, ec), !fs::is_directory(folder, ec))) {
        std::fprintf(stderr, "zosl render: cannot make the folder %s for the frames%s%s\n", folder.c_str(),
                     ec ? ": " : "", ec ? ec.message().c_str() : "");
        return 2;
    }
    // The scene is read before any frame renders: a scene that is refused
    // stops the sequence before anything is written.
    registerNativeMaterials();
    auto scene = render::loadScene(req.scenePath, error, frames->front());
    if (!scene) {
        std::fprintf(stderr, "zosl render: %s\n", error.c_str());
        return 2;
    }
    const int width = scene->camera.width, height = scene->camera.height;
    const render::Region region = req.region.value_or(render::Region{});
    if (!region.empty() && (region.x0 < 0 || region.y0 < 0 || region.x1 > width || region.y1 > height)) {
        std::fprintf(stderr, "zosl render: --region: the region lies outside the %dx%d frame\n", width, height);
        return 2;
    }
    scene.reset();

    const auto start = std::chrono::steady_clock::now();
    std::vector<int> failed;
    int rendered = 0, skipped = 0;
    const size_t count = frames->size();
    for (size_t i = 0; i < count; ++i) {
        const int frame = (*frames)[i];
        const std::string label =
            "frame " + std::to_string(frame) + " (" + std::to_string(i + 1) + "/" + std::to_string(count) + "): ";
        const std::string path = render::framePath(pattern, frame);
        if (resume && render::checkFrameFile(path, width, height, region).empty()) {
            std::printf("%salready written, skipped -> %s\n", label.c_str(), path.c_str());
            std::fflush(stdout);
            ++skipped;
            continue;
        }
        if (renderFrame(req, frame, path, label) == 0)
            ++rendered;
        else
            failed.push_back(frame);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu frames in %.2f s: %d rendered, %d skipped, %zu failed", count, seconds, rendered, skipped,
                failed.size());
    if (!failed.empty())
        std::printf(" (%s)", render::formatFrameList(failed).c_str());
    std::printf("\n");
    return failed.empty() ? 0 : 1;
}

} // namespace zosl::app
