/*
 * Builds a renderer from a scene and renders its frame or region. create checks the region, picks
 * the thread count, builds the geometry, camera transforms and frame data, and then makes the path
 * tracer. render splits the region into schedule units and renders them in parallel, either in a
 * TBB arena or on plain threads under ThreadSanitizer. Each thread works in its own ThreadState
 * and shares only the output images, a SampleProgress and a CancelCheck. Material and host begin
 * calls come before the parallel part, and their end calls come after it.
 */
#include "platform/renderer/renderer.h"

#include "platform/host/renderglobalcontext.h"
#include "platform/renderer/camera.h"
#include "platform/renderer/lights.h"
#include "platform/renderer/host_objects.h"
#include "platform/renderer/path_tracer.h"
#include "platform/renderer/render_threads.h"
#include "platform/renderer/render_mtl.h"
#include "platform/renderer/scene_geometry.h"
#include "platform/renderer/tile_schedule.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <optional>
#include <chrono>
#include <thread>

// Built with -fsanitize=thread (GCC says so in __SANITIZE_THREAD__, Clang
// through __has_feature).
#if defined(__SANITIZE_THREAD__)
#define ZOSL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOSL_THREAD_SANITIZER 1
#endif
#endif
#ifndef ZOSL_THREAD_SANITIZER
// Defined as 0 in every other build, so the #if in render always tests a defined value.
#define ZOSL_THREAD_SANITIZER 0
#endif

namespace zosl::render {

using namespace ZephraUtils;

// Declared ahead because Impl::renderUnit names both before their definitions.
class SampleProgress;
class CancelCheck;

// Owns everything one render needs. tracer is declared after the members it holds references to,
// so it is destroyed before them.
struct Renderer::Impl {
    Scene& scene;
    SequenceData sequenceData;
    FrameData frame;
    RenderGlobalContext global;   // what host shade contexts see of the render
    Camera camera;
    Lights lights;
    std::unique_ptr<SceneGeometry> geometry;
    std::unique_ptr<PathTracer> tracer;
    std::vector<Image> channels;
    // Kept from render to render: the threads' context pools stay warm.
    std::vector<ThreadState> states;
    // Limited to `threads` slots, so TBB thread indices inside it always fall within states.
    tbb::task_arena arena;

    Impl(Scene& s, int threads)
        : scene(s), camera(s.camera), lights(s.lights), states(size_t(threads)), arena(threads) {
        // Each state learns its index and its own address, so a context holding the ThreadData can
        // reach its ThreadState. states is never resized afterwards, which keeps those addresses
        // valid.
        for (int i = 0; i < threads; ++i) {
            states[size_t(i)].data.index = i;
            states[size_t(i)].data.renderer = &states[size_t(i)];
        }
    }

    void renderUnit(ThreadState& ts, const TileSchedule::Unit& u, Image& image, SampleProgress& progress,
                    CancelCheck& cancel);
    Region region() const;
};

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Renderer::~Renderer() = default;

std::unique_ptr<Renderer> Renderer::create(Scene& scene, std::string& error) {
    const Region& r = scene.options.region;
    // An empty region means the whole frame. Otherwise it must lie within it: on a 1920x1080
    // camera, x1 = 2000 gives the error "the region lies outside the 1920x1080 frame".
    if (!r.empty() && (r.x0 < 0 || r.y0 < 0 || r.x1 > scene.camera.width || r.y1 > scene.camera.height)) {
        error = "the region lies outside the " + std::to_string(scene.camera.width) + "x" +
                std::to_string(scene.camera.height) + " frame";
        return nullptr;
    }
    // A thread count of zero or less takes the arena's maximum concurrency.
    int threads = scene.options.threads > 0 ? scene.options.threads : tbb::this_task_arena::max_concurrency();
    ZephraUtils::raiseMaxRenderThreads(threads);
    auto impl = std::make_unique<Impl>(scene, threads);
    // SceneGeometry reports failure only through error; on failure impl is destroyed with
    // everything built so far.
    impl->geometry = std::make_unique<SceneGeometry>(scene, error);
    if (!error.empty())
        return nullptr;
    impl->sequenceData.threadCount = threads;
    impl->sequenceData.maxRayDepth = scene.options.maxDepth;
    impl->sequenceData.settings.maxDepth = scene.options.maxDepth;
    impl->sequenceData.settings.maxRefractionDepth = scene.options.maxDepth;
    impl->sequenceData.settings.clamp = scene.options.clamp;
    impl->frame.sequenceData = &impl->sequenceData;
    impl->frame.time = impl->frame.shutterStart = impl->frame.shutterEnd = scene.time;
    // The rows hold right, up and the negated forward axis, so camera space looks down -z.
    impl->frame.renderView.cameraToWorld.m.rows[0] = impl->camera.right();
    impl->frame.renderView.cameraToWorld.m.rows[1] = impl->camera.up();
    impl->frame.renderView.cameraToWorld.m.rows[2] = -impl->camera.forward();
    impl->frame.renderView.cameraToWorld.offs = VectorD(impl->camera.position());
    // The inverse of a rotation is its transpose.
    Matrix inv;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            inv.rows[r][c] = impl->frame.renderView.cameraToWorld.m.rows[c][r];
    impl->frame.renderView.worldToCamera.m = inv;
    // The inverse's offset is -R^T times the camera position, which maps the camera position to
    // the origin.
    Vector t = inv.apply(-impl->camera.position());
    impl->frame.renderView.worldToCamera.offs = VectorD(t);
    // Copies a transform into the host's Matrix3 row by row, with the offset as the fourth row.
    auto toMatrix3 = [](const TransformD& t) {
        auto p = [](const Vector& v) { return Point3(v.x, v.y, v.z); };
        return Matrix3(p(t.m.rows[0]), p(t.m.rows[1]), p(t.m.rows[2]), Point3(t.offs.x, t.offs.y, t.offs.z));
    };
    impl->global.camToWorld = toMatrix3(impl->frame.renderView.cameraToWorld);
    impl->global.worldToCam = toMatrix3(impl->frame.renderView.worldToCamera);
    impl->global.devWidth = scene.camera.width;
    impl->global.devHeight = scene.camera.height;
    impl->frame.globalContext = &impl->global;
    impl->frame.time = scene.options.time;
    impl->frame.inMaterialEditor = scene.options.materialEditor;
    impl->global.time = SecToTicks(scene.options.time);
    // The tracer keeps references into impl, and frame.sequence lets contexts reach it as their
    // RenderSequence.
    impl->tracer = std::make_unique<PathTracer>(scene, *impl->geometry, impl->lights, impl->camera, impl->frame);
    impl->frame.sequence = impl->tracer.get();
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

// One image per entry of scene.options.channels, in that order, as filled by the last render.
const std::vector<Image>& Renderer::channelImages() const { return impl_->channels; }

// Samples taken so far, reported without ever holding up a render thread: a
// report is skipped while another is running. Threads add their samples every
// kBatch samples, not only when a tile is done, so a few pixels of many
// samples still show steady progress.
class SampleProgress {
public:
    // Threads report their samples in batches of this many.
    static constexpr int64_t kBatch = 1024;
    // Reports are scaled to this many steps, which fits the callback's ints.
    static constexpr int kSteps = 10000;

    // The total is at least 1, so a report never divides by zero when the region or spp is empty.
    SampleProgress(int64_t total, const ProgressFn& fn) : total_(std::max<int64_t>(1, total)), fn_(fn) {}

    void add(int64_t samples) {
        int64_t done = done_.fetch_add(samples, std::memory_order_relaxed) + samples;
        // The flag works as a try-lock: a thread that finds it taken skips its report instead of
        // waiting. Counts that reach the total are never reported here, so the 100% report comes
        // only from finish.
        if (fn_ && done < total_ && !reporting_.test_and_set()) {
            // Another thread may have reported a later count meanwhile.
            if (done > reported_) {
                reported_ = done;
                // Runs only while the flag is held, so the callback is never entered by two
                // threads at once. For example, 5e8 of 1e9 samples reports 5000 of 10000.
                fn_(int(done * kSteps / total_), kSteps);
            }
            reporting_.clear();
        }
    }
    // The last report, once every thread is out of add.
    void finish() {
        // Waits out any report in progress, so no older count can follow the final one.
        while (reporting_.test_and_set())
            std::this_thread::yield();
        if (fn_)
            fn_(kSteps, kSteps);
        reporting_.clear();
    }

private:
    const int64_t total_;
    // Only a reference: the caller's ProgressFn must outlive this object.
    const ProgressFn& fn_;
    std::atomic<int64_t> done_{0};
    int64_t reported_ = 0;  // guarded by reporting_
    std::atomic_flag reporting_ = ATOMIC_FLAG_INIT;
};

// The caller's cancel question, asked until it first answers yes; from then
// on every thread sees the answer without asking again.
class CancelCheck {
public:
    explicit CancelCheck(const CancelFn& fn) : fn_(fn) {}

    // Once any thread has seen a yes, fn_ is never called again. A null fn_ never cancels.
    bool operator()() {
        if (stopped_.load(std::memory_order_relaxed))
            return true;
        if (!fn_ || !fn_())
            return false;
        stopped_.store(true, std::memory_order_relaxed);
        return true;
    }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    const CancelFn& fn_;
    std::atomic<bool> stopped_{false};
};

Region Renderer::Impl::region() const {
    const Region& r = scene.options.region;
    return r.empty() ? Region{0, 0, camera.width(), camera.height()} : r;
}

// `u` is in the image's own pixels; the image sits at (image.x, image.y) in the frame.
void Renderer::Impl::renderUnit(ThreadState& ts, const TileSchedule::Unit& u, Image& image, SampleProgress& progress,
                                CancelCheck& cancel) {
    const int w = image.width, spp = scene.options.spp;
    const auto& wanted = scene.options.channels;
    int64_t unreported = 0;
    // Cancellation is checked once per row, so a cancelled unit finishes its current row and
    // leaves its later rows at zero.
    for (int y = u.y0; y < u.y1 && !cancel(); ++y)
        for (int x = u.x0; x < u.x1; ++x) {
            Color sum;
            float alpha = 0;
            for (int s = 0; s < spp; ++s) {
                // Counts every sample and reports in batches: with spp 256, a batch of 1024 goes
                // out every four pixels.
                if (++unreported == SampleProgress::kBatch) {
                    progress.add(unreported);
                    unreported = 0;
                }
                Color c;
                float a = 0;
                // The image offset turns unit coordinates into frame coordinates for the camera.
                tracer->samplePixel(ts, image.x + x, image.y + y, s, c, a);
                sum += c;
                alpha += a;
                for (size_t k = 0; k < wanted.size(); ++k) {
                    // ts.channels holds what this sample's camera hit wrote. Adding each value
                    // divided by spp leaves the mean after spp samples. Index k matches
                    // scene.options.channels, whose second member is the channel id.
                    Color v = ts.channels.value(wanted[k].second) / float(spp);
                    float* cp = &channels[k].rgba[(size_t(y) * w + x) * 4];
                    cp[0] += v.r;
                    cp[1] += v.g;
                    cp[2] += v.b;
                    cp[3] = 1.0f;
                }
            }
            // The pixel is written once, as the mean over its samples.
            float* px = &image.rgba[(size_t(y) * w + x) * 4];
            px[0] = sum.r / float(spp);
            px[1] = sum.g / float(spp);
            px[2] = sum.b / float(spp);
            px[3] = alpha / float(spp);
        }
    // Reports the remainder that did not fill a batch.
    progress.add(unreported);
}

// Renders every unit of the region and returns the image. Channel images are left in channels, and
// stats get the timing and the ray counts.
Image Renderer::render(RenderStats& stats, const ProgressFn& progress, const CancelFn& cancelled) {
    Impl& m = *impl_;
    const Region region = m.region();
    const int w = region.width(), h = region.height();
    const int threads = m.sequenceData.threadCount;
    const TileSchedule schedule(w, h, m.scene.options.tileSize, threads);

    Image image;
    image.width = w;
    image.height = h;
    // Only with a region does the image record its offset within the frame and the full frame
    // size.
    if (!m.scene.options.region.empty()) {
        image.x = region.x0;
        image.y = region.y0;
        image.fullWidth = m.camera.width();
        image.fullHeight = m.camera.height();
    }
    image.rgba.assign(size_t(w) * h * 4, 0.0f);
    // Each channel image is a copy of the zeroed image, so it has the same size and offset.
    m.channels.assign(m.scene.options.channels.size(), image);

    // The states persist from render to render, so their ray counters are reset here.
    for (ThreadState& ts : m.states)
        ts.rays = 0;
    const TimeValue time = SecToTicks(m.frame.time);
    // Kept optional so the scope can be ended explicitly after the materials' end calls, before
    // the stats are gathered.
    std::optional<HostRenderScope> hostObjects;
    hostObjects.emplace(m.scene.hostObjects, time, m.frame.inMaterialEditor ? RENDERBEGIN_IN_MEDIT : 0);
    // Every material gets renderBegin and then frameBegin before any thread shades. The matching
    // end calls run in reverse order once all threads are done.
    for (MaterialSlot& slot : m.scene.materials) {
        slot.material->renderBegin(&m.frame);
        slot.material->frameBegin(&m.frame);
    }

    SampleProgress samples(int64_t(w) * h * m.scene.options.spp, progress);
    CancelCheck cancel(cancelled);
    auto start = std::chrono::steady_clock::now();
#if ZOSL_THREAD_SANITIZER
    // ThreadSanitizer cannot see the task scheduler's synchronisation (its
    // library is not instrumented) and would report every hand-over between
    // threads; sanitizer builds give the units to plain threads instead.
    std::atomic<int> nextUnit{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // The atomic counter hands each unit to exactly one thread, and thread t always uses
            // states[t].
            for (int i; (i = nextUnit.fetch_add(1)) < schedule.unitCount();)
                m.renderUnit(m.states[size_t(t)], schedule.unit(i), image, samples, cancel);
        });
    for (std::thread& worker : workers)
        worker.join();
#else
    // Running inside the arena caps the parallel_for at its thread count, which keeps
    // current_thread_index a valid index into states.
    m.arena.execute([&] {
        // A grain of 1 with simple_partitioner makes each range a single unit.
        tbb::parallel_for(
            tbb::blocked_range<int>(0, schedule.unitCount(), 1),
            [&](const tbb::blocked_range<int>& range) {
                ThreadState& ts = m.states[size_t(tbb::this_task_arena::current_thread_index())];
                for (int i = range.begin(); i != range.end(); ++i) {
                    const TileSchedule::Unit u = schedule.unit(i);
                    m.renderUnit(ts, u, image, samples, cancel);
                }
            },
            tbb::simple_partitioner());
    });
#endif
    auto end = std::chrono::steady_clock::now();

    for (MaterialSlot& slot : m.scene.materials) {
        slot.material->frameEnd();
        slot.material->renderEnd(&m.frame);
    }
    hostObjects.reset();
    stats.cancelled = cancel.stopped();
    // A cancelled render gets no final 100% report.
    if (!stats.cancelled)
        samples.finish();

    stats.threads = threads;
    stats.spp = m.scene.options.spp;
    stats.seconds = std::chrono::duration<double>(end - start).count();
    stats.rays = 0;
    // The per-thread counters are read only after every worker has finished.
    for (const ThreadState& ts : m.states)
        stats.rays += ts.rays;
    return image;
}

} // namespace zosl::render
