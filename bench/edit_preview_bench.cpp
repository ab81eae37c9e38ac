// The editor's preview loop: how long after a parameter change is requested
// the first (coarse) frame of a 256 x 256 preview is ready, and how fast the full
// resolution refines afterwards, for an OSL texture and an OSL material.
#include "apps/zosl/edit/edit_session.h"
#include "apps/zosl/edit/file_watcher.h"
#include "apps/zosl/edit/preview.h"

#include "osl/osl_include_paths.h"
#include "plugin/plugin_entry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace zosl::edit;

constexpr const char* kTexture = R"(shader rings(float scale = 8 [[ float min = 0.1, float max = 100 ]],
            color a = color(0.9, 0.6, 0.2), color b = color(0.1, 0.2, 0.5), output color Cout = 0)
{
    float r = hypot(u - 0.5, v - 0.5) * scale;
    Cout = mix(a, b, smoothstep(0.3, 0.7, r - floor(r)));
}
)";

constexpr const char* kMaterial = R"(surface plastic(float scale = 8 [[ float min = 0.1, float max = 100 ]],
            color a = color(0.9, 0.6, 0.2), color b = color(0.1, 0.2, 0.5))
{
    float r = hypot(u - 0.5, v - 0.5) * scale;
    Ci = mix(a, b, smoothstep(0.3, 0.7, r - floor(r))) * diffuse(N) + 0.2 * reflection(N);
}
)";

// A session on a shader written to a private folder, with its preview and,
// as in `zosl edit`, a watcher polling the shader file.
struct Bench {
    fs::path folder;
    std::unique_ptr<EditSession> session;
    std::unique_ptr<Preview> preview;
    std::unique_ptr<FileWatcher> watcher;

    Bench(ObjectKind kind, const char* source, int maxSamples) {
        // Files are named after their shader, as shader libraries keep them.
        const std::string file = kind == ObjectKind::Texture ? "rings.osl" : "plastic.osl";
        std::string pattern = (fs::temp_directory_path() / "zosl-edit-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        folder = pattern;
        std::ofstream(folder / file) << source;
        FolderPolicy folders;
        folders.allow(folder, FolderPolicy::Access::Write);
        session = std::make_unique<EditSession>(kind, folders, folder);
        session->open((folder / file).string());
        preview = std::make_unique<Preview>(*session, PreviewSettings{.size = 256, .coarseDivisor = 4,
                                                                      .maxSamples = maxSamples});
        session->setChangeListener([this] { preview->restart(); });
        watcher = std::make_unique<FileWatcher>([this] { return session->watchedFile(); },
                                                [this] { session->fileChangedOnDisk(); });
    }
    ~Bench() {
        watcher.reset();
        if (session)
            session->setChangeListener({});
        preview.reset();
        session.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Waits until the preview has published `count` first frames.
    bool waitForChanges(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (preview->stats().changes < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
};

const bool moduleReady = [] {
    // Shader objects look for the standard header beside the program; this
    // one lives elsewhere in the build, so it is pointed at the programs' copy.
    setenv(OSLIncludePaths::kVariable, ZOSL_BINARY_DIR "/bin/zephraosl", 0);
    LibInitialize();
    return true;
}();

void changeToFirstFrame(benchmark::State& state, ObjectKind kind, const char* source) {
    (void)moduleReady;
    Bench bench(kind, source, 1 << 20);
    if (!bench.session || !bench.waitForChanges(1)) {
        state.SkipWithError("the preview did not start");
        return;
    }
    double scale = 4, longest = 0;
    int changes = bench.preview->stats().changes;
    for (auto _ : state) {
        scale = scale == 4 ? 12 : 4;
        // From the request on: the refinement pass that holds the object (the
        // preview never stops refining here) is cancelled, the change is made
        // and the preview starts over with its coarse frame.
        const auto requested = std::chrono::steady_clock::now();
        const Outcome set = bench.session->setTweak("scale", scale);
        if (!set.succeeded()) {
            state.SkipWithError(set.message.c_str());
            return;
        }
        if (!bench.waitForChanges(++changes)) {
            state.SkipWithError("no first frame after a change");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - requested).count();
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    const PreviewStats stats = bench.preview->stats();
    state.counters["max_ms"] = longest * 1000.0;
    // The part after the change was made: the coarse frame's own time.
    state.counters["applied_to_frame_ms"] = stats.meanLatencyMs;
    state.counters["cancelled_passes"] = stats.cancelledPasses;
}

void refinement(benchmark::State& state, ObjectKind kind, const char* source) {
    (void)moduleReady;
    for (auto _ : state) {
        Bench bench(kind, source, 16);
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::seconds(120);
        while (bench.preview->stats().refinementPasses < 16 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const PreviewStats stats = bench.preview->stats();
        if (stats.refinementPasses < 16) {
            state.SkipWithError("the preview did not refine");
            return;
        }
        state.SetIterationTime(stats.meanRefinementPassMs * stats.refinementPasses / 1000.0);
        state.counters["pass_ms"] = stats.meanRefinementPassMs;
        state.counters["samples_per_second"] = 1000.0 / stats.meanRefinementPassMs;
        state.counters["megapixel_samples_per_second"] = 256.0 * 256.0 / 1e6 * 1000.0 / stats.meanRefinementPassMs;
    }
}

BENCHMARK_CAPTURE(changeToFirstFrame, texture, ObjectKind::Texture, kTexture)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(changeToFirstFrame, material, ObjectKind::Material, kMaterial)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(refinement, texture, ObjectKind::Texture, kTexture)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(refinement, material, ObjectKind::Material, kMaterial)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
