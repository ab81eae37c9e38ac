// The progressive preview under requests: passes given up for a request are
// never shown, and the picture keeps refining between requests.
#include "apps/zosl/edit/edit_session.h"
#include "apps/zosl/edit/preview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace zosl::edit;

// The texture fills the preview, so every pixel of a whole frame is lit.
constexpr const char* kFlat = "shader flat(output color Cout = color(0.5, 0.4, 0.3)) { }\n";

// A pixel the renderer never reached stays black.
bool hasBlackPixel(const PreviewFrame& frame) {
    for (size_t i = 0; i + 3 < frame.rgba.size(); i += 4)
        if (frame.rgba[i] == 0 && frame.rgba[i + 1] == 0 && frame.rgba[i + 2] == 0)
            return true;
    return false;
}

TEST(Preview, PassesCancelledForARequestAreNeverShown) {
    const fs::path dir = testScratchDir();
    const fs::path shader = dir / "flat.osl";
    std::ofstream(shader) << kFlat;
    FolderPolicy folders;
    folders.allow(dir, FolderPolicy::Access::Write);
    EditSession session(ObjectKind::Texture, folders, dir);
    ASSERT_TRUE(session.open(shader.string()).succeeded());
    // Passes large enough that requests arrive while one runs.
    Preview preview(session, PreviewSettings{.size = 128, .coarseDivisor = 4, .maxSamples = 1 << 20});

    std::atomic<bool> done{false};
    int framesSeen = 0, halfFrames = 0, maxSamples = 0;
    std::thread reader([&] {
        uint64_t after = 0;
        while (!done.load()) {
            auto frame = preview.waitFrame(after, std::chrono::milliseconds(100));
            if (!frame)
                continue;
            after = frame->sequence;
            ++framesSeen;
            halfFrames += hasBlackPixel(*frame);
            maxSamples = std::max(maxSamples, frame->samples);
        }
    });
    // Requests that change nothing: each cancels the pass it meets, which is
    // then taken again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (preview.stats().cancelledPasses < 5 && std::chrono::steady_clock::now() < deadline) {
        session.model();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto refineUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (preview.stats().refinementPasses < 3 && std::chrono::steady_clock::now() < refineUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done.store(true);
    reader.join();

    const PreviewStats stats = preview.stats();
    EXPECT_GE(stats.cancelledPasses, 5);
    EXPECT_GE(stats.refinementPasses, 3) << "the preview must refine again after cancelled passes";
    EXPECT_GT(framesSeen, 0);
    EXPECT_EQ(halfFrames, 0) << "a cancelled pass was shown";
    EXPECT_GE(maxSamples, 2);
}

} // namespace
