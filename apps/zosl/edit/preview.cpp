/*
 * Runs the progressive preview on its own thread. restart bumps wanted_ and wakes run. run renders
 * a coarse pass, then full-size one-sample passes, averages those into a running sum, encodes the
 * result as 8-bit sRGB and publishes it; readers block in waitFrame until a newer sequence
 * arrives. Passes render inside session_.withObject, and refinement passes give way whenever
 * session_.requestWaiting is true. mutex_ guards wanted_, changedAt_, latest_, sequence_ and the
 * stats; rendering happens with it released.
 */
#include "apps/zosl/edit/preview.h"

#include "apps/zosl/edit/edit_session.h"
#include "apps/zosl/edit/preview_scene.h"

#include "platform/renderer/renderer.h"

#include <algorithm>
#include <cmath>

namespace zosl::edit {

namespace {

using Clock = std::chrono::steady_clock;

// How long the render thread stands aside at a time while a request waits
// for the object.
constexpr auto kYieldToRequest = std::chrono::milliseconds(1);

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The sRGB transfer curve, then 8 bits.
uint8_t encodeSRGB(float linear) {
    // Values are clamped to 0..1 first; for example 0.5 gives 1.055 * 0.5^(1/2.4) - 0.055 ≈ 0.735,
    // which rounds to 188.
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float v = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(v * 255.0f));
}

// Nearest-neighbour enlargement of a coarse frame to the preview's size.
std::vector<float> enlarge(const std::vector<float>& rgb, int from, int to) {
    std::vector<float> out(size_t(to) * to * 3);
    for (int y = 0; y < to; ++y)
        for (int x = 0; x < to; ++x) {
            // The source pixel comes from integer division: enlarging 64 to 256, output row 130
            // reads row 130 * 64 / 256 = 32.
            const size_t src = (size_t(y * from / to) * from + size_t(x * from / to)) * 3;
            std::copy_n(&rgb[src], 3, &out[(size_t(y) * to + x) * 3]);
        }
    return out;
}

} // namespace

Preview::Preview(EditSession& session, PreviewSettings settings)
    : session_(session), settings_(settings), changedAt_(Clock::now()) {
    // The scene is built once, before the thread starts; on failure scene_ stays null and every
    // pass reports sceneError_.
    session_.withObject([&](EditedObject& object) { scene_ = makePreviewScene(object, sceneError_); });
    thread_ = std::thread([this] { run(); });
}

Preview::~Preview() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Both condition variables are woken, so a reader blocked in waitFrame returns at once instead
    // of at its timeout.
    framed_.notify_all();
    thread_.join();
}

void Preview::restart() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++wanted_;
        changedAt_ = Clock::now();
    }
    wake_.notify_all();
}

std::shared_ptr<const PreviewFrame> Preview::waitFrame(uint64_t after, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(mutex_);
    // On stop or timeout it still returns the newest frame if it is newer than after, otherwise
    // null.
    framed_.wait_for(hold, timeout, [&] { return stop_ || (latest_ && latest_->sequence > after); });
    return latest_ && latest_->sequence > after ? latest_ : nullptr;
}

PreviewStats Preview::stats() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stats_;
}

Preview::PassResult Preview::renderPass(int resolution, uint64_t seed, bool cancellable, std::vector<float>& rgb,
                                        std::string& note) {
    if (!scene_) {
        note = "no preview: " + sceneError_;
        return PassResult::Failed;
    }
    return session_.withObject([&](EditedObject& object) {
        note = previewNote(object);
        // The one scene is resized for every pass and a fresh Renderer is made from it, so coarse
        // and full-size passes share it.
        scene_->camera.width = scene_->camera.height = resolution;
        scene_->options.seed = seed;
        std::string error;
        auto renderer = render::Renderer::create(*scene_, error);
        if (!renderer) {
            note = "no preview: " + error;
            return PassResult::Failed;
        }
        render::RenderStats stats;
        render::CancelFn requestWaits;
        // Only refinement passes poll the session; the coarse pass runs to the end even while a
        // request waits.
        if (cancellable)
            requestWaits = [this] { return session_.requestWaiting(); };
        const render::Image image = renderer->render(stats, {}, requestWaits);
        if (stats.cancelled)
            return PassResult::Cancelled;
        rgb.resize(size_t(resolution) * resolution * 3);
        // The renderer's image holds four channels per pixel; only the first three are kept.
        for (size_t i = 0, n = size_t(resolution) * resolution; i < n; ++i)
            std::copy_n(&image.rgba[i * 4], 3, &rgb[i * 3]);
        return PassResult::Rendered;
    });
}

void Preview::publish(std::shared_ptr<PreviewFrame> frame) {
    // Called with mutex_ held. Sequences start at 1, so waitFrame(0, ...) returns the first frame.
    frame->sequence = ++sequence_;
    latest_ = std::move(frame);
    framed_.notify_all();
}

void Preview::run() {
    const int size = settings_.size;
    // With size 256 and divisor 4 the coarse pass is 64 pixels square; a divisor of 0 or less
    // counts as 1, which makes the coarse pass full size.
    const int coarse = std::max(1, size / std::max(1, settings_.coarseDivisor));
    std::vector<double> sum;
    std::vector<float> rgb;
    uint64_t shown = 0;    // the restart being refined
    uint64_t revision = 0; // the session's revision at that restart
    int samples = 0, pass = 0;

    std::unique_lock<std::mutex> hold(mutex_);
    while (!stop_) {
        // Idle until the next restart: this picture has its full sample count, or it failed.
        if (wanted_ == shown && samples >= settings_.maxSamples) {
            wake_.wait(hold);
            continue;
        }
        if (session_.requestWaiting()) {
            // The request goes first; a change it makes restarts the preview.
            wake_.wait_for(hold, kYieldToRequest);
            continue;
        }
        // A new restart clears the counters and the running sum; the revision is read here, so
        // every frame of this run carries it.
        if (wanted_ != shown) {
            shown = wanted_;
            revision = session_.revision();
            samples = pass = 0;
            sum.assign(size_t(size) * size * 3, 0.0);
        }
        const int thisPass = pass++;
        const Clock::time_point changedAt = changedAt_;
        const uint64_t generation = shown;
        hold.unlock();

        const int resolution = thisPass == 0 ? coarse : size;
        std::string note;
        const Clock::time_point start = Clock::now();
        // The pass index is the seed, so each refinement pass samples differently.
        const PassResult result = renderPass(resolution, uint64_t(thisPass), thisPass > 0, rgb, note);
        const bool rendered = result == PassResult::Rendered;
        const double passMs = millisecondsSince(start);

        auto frame = std::make_shared<PreviewFrame>();
        frame->revision = revision;
        frame->pass = thisPass;
        frame->width = frame->height = size;
        frame->passMs = passMs;
        frame->note = note;
        if (rendered) {
            std::vector<float> shownRGB;
            // The coarse frame is enlarged and shown alone; it never enters sum, so the first
            // refinement frame is a one-sample average of its own.
            if (thisPass == 0) {
                shownRGB = enlarge(rgb, coarse, size);
                frame->samples = 1;
            } else {
                for (size_t i = 0; i < sum.size(); ++i)
                    sum[i] += rgb[i];
                frame->samples = samples + 1;
                shownRGB.resize(sum.size());
                for (size_t i = 0; i < sum.size(); ++i)
                    shownRGB[i] = float(sum[i] / frame->samples);
            }
            frame->rgba.resize(size_t(size) * size * 4);
            for (size_t i = 0, n = size_t(size) * size; i < n; ++i) {
                for (int c = 0; c < 3; ++c)
                    frame->rgba[i * 4 + size_t(c)] = encodeSRGB(shownRGB[i * 3 + size_t(c)]);
                frame->rgba[i * 4 + 3] = 255;
            }
        }

        hold.lock();
        if (result == PassResult::Cancelled) {
            // Half a picture is never shown: the pass is taken again, unless
            // the request changed something and the preview starts over.
            ++stats_.cancelledPasses;
            // Rewinding pass makes the next loop retry the same pass index.
            pass = thisPass;
            continue;
        }
        if (!rendered) {
            // Nothing will render until the object changes.
            samples = settings_.maxSamples;
            frame->width = frame->height = 0;
            publish(std::move(frame));
            continue;
        }
        // Coarse frames are published even when superseded, which keeps frames coming while
        // changes arrive faster than refinement.
        if (thisPass > 0 && wanted_ != generation)
            continue; // superseded: its samples belong to an older picture
        if (thisPass == 0) {
            // Latency runs from changedAt_ as it stood when the pass began, so it covers the wait
            // and the coarse render.
            frame->latencyMs = std::chrono::duration<double, std::milli>(Clock::now() - changedAt).count();
            ++stats_.changes;
            latencySum_ += frame->latencyMs;
            stats_.lastLatencyMs = frame->latencyMs;
            stats_.meanLatencyMs = latencySum_ / stats_.changes;
            stats_.maxLatencyMs = std::max(stats_.maxLatencyMs, frame->latencyMs);
        } else {
            samples = frame->samples;
            ++stats_.refinementPasses;
            refinementSum_ += passMs;
            stats_.meanRefinementPassMs = refinementSum_ / stats_.refinementPasses;
        }
        publish(std::move(frame));
    }
}

} // namespace zosl::edit
