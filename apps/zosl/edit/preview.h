#pragma once
// The progressive preview: after every change a coarse frame first (a quarter
// of the resolution each way, one sample per pixel), then full-resolution
// passes of one sample each, averaged, until the sample budget is spent. A
// change restarts it: a refinement pass still running when a request asks for
// the object is cancelled and dropped, so the change waits for no more than a
// row of pixels.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zosl::render {
struct Scene;
}

namespace zosl::edit {

class EditSession;

struct PreviewFrame {
    uint64_t sequence = 0;       // counts published frames
    uint64_t revision = 0;       // the session's revision it shows
    int pass = 0;                // 0: the coarse frame
    int samples = 0;             // samples per pixel behind it
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;   // sRGB, rows top first
    double latencyMs = -1;       // change to this frame (the first of a revision)
    double passMs = 0;           // time spent rendering this pass
    std::string note;            // why the picture may not show the object
};

struct PreviewStats {
    int changes = 0;                  // revisions that got a first frame
    double lastLatencyMs = 0, meanLatencyMs = 0, maxLatencyMs = 0;
    int refinementPasses = 0;         // full-resolution passes published
    double meanRefinementPassMs = 0;  // per pass of one sample per pixel
    int cancelledPasses = 0;          // refinement passes given up for a request
};

struct PreviewSettings {
    int size = 256;
    int coarseDivisor = 4;
    int maxSamples = 64;
};

class Preview {
public:
    Preview(EditSession& session, PreviewSettings settings = {});
    ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // Starts over: the session changed at this moment.
    void restart();
    // The newest frame once its sequence is above `after`; null on timeout.
    std::shared_ptr<const PreviewFrame> waitFrame(uint64_t after, std::chrono::milliseconds timeout);
    PreviewStats stats();

private:
    enum class PassResult { Rendered, Failed, Cancelled };

    void run();
    // A refinement pass is `cancellable`: it stops as soon as a request waits
    // for the object. The coarse frame always finishes, so that a run of
    // changes (a spinner dragged) still shows frames.
    PassResult renderPass(int resolution, uint64_t seed, bool cancellable, std::vector<float>& rgb,
                          std::string& note);
    void publish(std::shared_ptr<PreviewFrame> frame);

    EditSession& session_;
    PreviewSettings settings_;
    std::unique_ptr<render::Scene> scene_;
    std::string sceneError_;

    std::mutex mutex_;
    std::condition_variable wake_;     // the render thread waits for work
    std::condition_variable framed_;   // readers wait for frames
    bool stop_ = false;
    uint64_t wanted_ = 1;              // bumped by restart()
    std::chrono::steady_clock::time_point changedAt_;
    std::shared_ptr<const PreviewFrame> latest_;
    uint64_t sequence_ = 0;
    PreviewStats stats_;
    double latencySum_ = 0, refinementSum_ = 0;
    std::thread thread_;
};

} // namespace zosl::edit
