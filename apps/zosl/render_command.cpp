// zosl render: renders a scene file to an image, with a progress bar on stderr
// and a one-line summary on stdout.
#include "native_materials.h"
#include "render_frame.h"

#include "platform/renderer/progress_callback.h"
#include "platform/renderer/renderer.h"
#include "platform/renderer/scene_loader.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zosl::app {

namespace {

namespace fs = std::filesystem;

// The bundled scene: beside the sources when run from a build folder, or from
// the current folder.
std::optional<std::string> findDefaultScene() {
    // Looked up relative to each candidate folder.
    const fs::path rel = fs::path("examples") / "scenes" / "default.json";
    std::vector<fs::path> candidates;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Every ancestor of the binary's folder up to the root is tried, nearest first, so a binary in
    // a build folder inside the source tree finds the sources' examples.
    if (!ec)
        for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
            candidates.push_back(dir / rel);
    // The current folder is tried last.
    candidates.push_back(fs::current_path(ec) / rel);
    for (const fs::path& p : candidates)
        if (fs::is_regular_file(p, ec))
            return p.lexically_normal().string();
    return std::nullopt;
}

// Rounds to the nearest second, then prints M:SS or H:MM:SS; 59.6 gives "1:00", 3725.4 gives
// "1:02:05". Below an hour the minutes are not wrapped.
std::string clock(double seconds) {
    long s = long(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// Redraws one line on stderr: bar, percentage, elapsed and estimated remaining time.
class ProgressBar {
public:
    // start_ is the base of every elapsed time, so the bar is made just before rendering; whether
    // stderr is a terminal is decided once here.
    ProgressBar() : start_(std::chrono::steady_clock::now()), tty_(isatty(STDERR_FILENO) != 0) {}

    void update(int done, int total) {
        // Truncated, and a total of 0 counts as done: 37 of 200 gives 18.
        int percent = total > 0 ? int(100.0 * done / total) : 100;
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // On a terminal the clock is redrawn every second even while the
        // percentage stands still; off one, every tenth percent is printed.
        bool tick = tty_ && elapsed - lastDrawn_ >= 1.0;
        // On a terminal a redraw is skipped when the percentage is unchanged and less than a
        // second has passed. Off one it is skipped until the tens digit changes or the last update
        // arrives; since -1 / 10 is 0, the first line off a terminal appears at 10%.
        if (tty_ ? percent == lastPercent_ && !tick : percent / 10 == lastPercent_ / 10 && done != total)
            return;
        // Off a terminal the percentage is rounded down to its tens, so logs read 10, 20, 30; the
        // final update keeps its own value.
        if (!tty_ && done != total)
            percent -= percent % 10;
        lastPercent_ = percent;
        lastDrawn_ = elapsed;
        // Linear estimate: 40 s for 25 of 100 done gives 40 * 75 / 25 = 120 s, shown as "2:00".
        // Before any progress it is "?".
        std::string remaining = done > 0 ? clock(elapsed * (total - done) / done) : "?";
        constexpr int width = 30;
        // 50% fills 15 of the 30 cells with # and the rest with dots.
        int filled = width * percent / 100;
        std::string bar(size_t(filled), '#');
        bar.append(size_t(width - filled), '.');
        // On a terminal "\r" returns to the line start and two trailing spaces cover what a longer
        // previous line left; off one every draw is its own line.
        std::fprintf(stderr, "%s[%s] %3d%%  elapsed %s  remaining %s%s", tty_ ? "\r" : "", bar.c_str(), percent,
                     clock(elapsed).c_str(), remaining.c_str(), tty_ ? "  " : "\n");
        // Ends the redrawn line so later output starts on a fresh line.
        if (done == total && tty_)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    std::chrono::steady_clock::time_point start_;
    bool tty_;
    // -1 matches no real percentage, so the first update on a terminal always draws.
    int lastPercent_ = -1;
    // Seconds since start_ at the last draw.
    double lastDrawn_ = 0;
};

// 2.5e6 gives "2.50 M" and 850 gives "850 "; the trailing space lets the caller write "rays/s"
// right after.
std::string rate(double raysPerSecond) {
    char buf[32];
    if (raysPerSecond >= 1e6)
        std::snprintf(buf, sizeof buf, "%.2f M", raysPerSecond / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.0f ", raysPerSecond);
    return buf;
}

} // namespace

// Renders one frame of the request into `outPath`; 0 on success, 2 when the
// scene or the settings are refused, 1 when rendering or writing fails.
int renderFrame(const RenderRequest& req, double frame, const std::string& outPath, const std::string& label) {
    registerNativeMaterials();
    std::string error;
    // The scene is read as it is at `frame`; on refusal `error` holds the reason and the exit
    // status is 2.
    auto scene = render::loadScene(req.scenePath, error, frame);
    if (!scene) {
        std::fprintf(stderr, "zosl render: %s%s\n", label.c_str(), error.c_str());
        return 2;
    }
    for (const std::string& w : scene->warnings)
        std::fprintf(stderr, "zosl render: warning: %s: %s\n", req.scenePath.c_str(), w.c_str());
    // Command-line settings replace the scene's own only when they were given.
    if (req.spp)
        scene->options.spp = *req.spp;
    if (req.threads)
        scene->options.threads = *req.threads;
    if (req.time)
        scene->options.time = *req.time;
    if (req.region)
        scene->options.region = *req.region;
    // An explicit path also clears the scene's format, so the scene's format does not carry over
    // to the new path.
    if (!outPath.empty()) {
        scene->output.path = outPath;
        scene->output.format.clear();
    }
    // Both checks run before rendering: a refused path is a settings error (2), an unwritable one
    // an I/O failure (1), and neither costs a render.
    std::string outError = render::checkOutputPath(scene->output);
    if (!outError.empty()) {
        std::fprintf(stderr, "zosl render: %s%s: %s\n", label.c_str(), scene->output.path.c_str(), outError.c_str());
        return 2;
    }
    outError = render::checkWritable(scene->output.path);
    if (!outError.empty()) {
        std::fprintf(stderr, "zosl render: %s\n", outError.c_str());
        return 1;
    }

    auto renderer = render::Renderer::create(*scene, error);
    if (!renderer) {
        std::fprintf(stderr, "zosl render: %s%s: %s\n", label.c_str(), req.scenePath.c_str(), error.c_str());
        return 1;
    }
    ProgressBar bar;
    render::RenderStats stats;
    ZephraUtils::StderrProgressCallback log;
    // The library's progress callback is swapped for a stderr logger while rendering, and the
    // previous one is put back afterwards.
    ZephraUtils::ZephraProgressCallback* previous = ZephraUtils::setZephraProgressCallback(&log);
    render::Image image = renderer->render(stats, [&bar](int done, int total) { bar.update(done, total); });
    ZephraUtils::setZephraProgressCallback(previous);
    error = render::writeImage(image, scene->output.path, scene->output.format);
    // Channels go beside the image: default.png gives default.lighting.png and so on.
    const auto& channels = scene->options.channels;
    // Stops at the first failed write; the k-th channel image is written under the k-th channel's
    // name.
    for (size_t k = 0; k < channels.size() && error.empty(); ++k) {
        fs::path out(scene->output.path);
        fs::path file = out.parent_path() / (out.stem().string() + "." + channels[k].first + out.extension().string());
        error = render::writeImage(renderer->channelImages()[k], file.string(), scene->output.format);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "zosl render: %s%s\n", label.c_str(), error.c_str());
        return 1;
    }
    // Zero seconds gives a rate of 0 instead of a division by zero.
    double rays = stats.seconds > 0 ? double(stats.rays) / stats.seconds : 0.0;
    // The label is empty for a single image, so the line starts with the size.
    std::printf("%s%dx%d, %d samples per pixel, %.2f s on %d threads, %srays/s -> %s\n", label.c_str(), image.width,
                image.height, stats.spp, stats.seconds, stats.threads, rate(rays).c_str(), scene->output.path.c_str());
    std::fflush(stdout);
    return 0;
}

int runRender(std::span<char*> args) {
    CLI::App app("Render a scene file (the bundled default scene when none is given).", "zosl render");
    RenderRequest req;
    std::string outPath;
    std::optional<std::string> frames;   // given but empty is a mistake, not "no frames"
    std::vector<int> region;
    bool resume = false;
    app.add_option("scene", req.scenePath, "scene file (JSON)");
    app.add_option("-o,--output", outPath,
                   "image to write (.png or .exr); default: the scene's output. With --frames, a pattern whose "
                   "run of # is the frame number (out.####.exr)");
    // 1 << 20 caps samples at 1048576 per pixel.
    app.add_option("--spp", req.spp, "samples per pixel")->check(CLI::Range(1, 1 << 20));
    app.add_option("--threads", req.threads, "render threads (0: all cores)")->check(CLI::Range(0, 1024));
    app.add_option("--time", req.time, "render time in seconds (animated values are taken there); default: the frame's")
        ->check(CLI::Range(-1.0e6, 1.0e6));
    app.add_option("--frames", frames, "frames to render, in order: A-B, A-BxSTEP, or a comma list of these");
    app.add_flag("--resume", resume, "with --frames: skip frames already written completely");
    // expected(4) makes the parser demand exactly four numbers.
    app.add_option("--region", region, "render only pixels x0 <= x < x1, y0 <= y < y1 (written as EXR)")
        ->expected(4);
    // The parser expects a program name first; args holds only the subcommand's own arguments.
    std::vector<const char*> argv{"zosl render"};
    for (char* a : args)
        argv.push_back(a);
    try {
        app.parse(int(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2; // --help succeeds; anything else is a usage error
    }

    // The bundled scene is used only when no scene was named.
    if (req.scenePath.empty()) {
        auto found = findDefaultScene();
        if (!found) {
            std::fprintf(stderr, "zosl render: no scene given and the bundled examples/scenes/default.json was not found\n");
            return 2;
        }
        req.scenePath = *found;
    }
    if (!region.empty()) {
        render::Region r{region[0], region[1], region[2], region[3]};
        if (r.empty()) {
            std::fprintf(stderr, "zosl render: --region: x1 must exceed x0 and y1 must exceed y0\n");
            return 2;
        }
        req.region = r;
    }
    // --resume alone is refused, not ignored.
    if (resume && !frames) {
        std::fprintf(stderr, "zosl render: --resume goes with --frames\n");
        return 2;
    }
    if (frames)
        return renderSequence(req, *frames, outPath, resume);
    // A single image is frame 0 with no label.
    return renderFrame(req, 0, outPath, "");
}

} // namespace zosl::app
