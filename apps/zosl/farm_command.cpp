// zosl farm: sends a sequence of frames to a Slurm cluster as a job array,
// shows what became of it, and resubmits the frames that went missing.
//
//   zosl farm submit SCENE --frames A-B -o out.####.exr [--chunk N] [--split CxR] ...
//   zosl farm status JOB [--json]
//   zosl farm retry JOB
//
// Two more are what the cluster's nodes run: `farm task` renders one array
// task's share, `farm join` puts a frame's regions together.
#include "farm_plan.h"
#include "native_materials.h"
#include "render_frame.h"
#include "slurm.h"

#include "platform/renderer/frame_list.h"
#include "platform/renderer/image_parts.h"
#include "platform/renderer/scene_loader.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace zosl::app {

int runRender(std::span<char*> args);

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using farm::Job;
using farm::Submission;
using farm::Task;

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "zosl farm: %s\n", message.c_str());
    return status;
}

// CLI11 over a sub-command's arguments: 0 when parsed, else the exit status.
int parse(CLI::App& app, const char* name, std::span<char*> args) {
    std::vector<const char*> argv{name};
    for (char* a : args)
        argv.push_back(a);
    try {
        app.parse(int(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? -1 : 2; // -1: --help, done
    }
    return 0;
}

// The fixed batch script: it runs the command it is given, word for word.
// Nothing the user typed is ever part of shell text.
constexpr const char* batchScript =
    "#!/bin/sh\n"
    "# A task of a zosl farm job: its arguments are the command to run.\n"
    "exec \"$@\"\n";

std::string jobPath(const std::string& id) { return (fs::path(farm::stateDir()) / (id + ".json")).string(); }

bool saveJob(const std::string& id, const Job& job, std::string& error) {
    std::error_code ec;
    fs::create_directories(farm::stateDir(), ec);
    const std::string path = jobPath(id), temp = path + ".partial";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << farm::toJson(job).dump(2) << "\n";
        if (!out) {
            error = "cannot write the job record " + path;
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) {
        error = "cannot write the job record " + path + ": " + ec.message();
        return false;
    }
    return true;
}

bool loadJob(const std::string& id, Job& job, std::string& error) {
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
        error = "'" + id + "' is not a job number";
        return false;
    }
    std::ifstream in(jobPath(id));
    if (!in) {
        error = "no record of farm job " + id + " in " + farm::stateDir() +
                " (jobs are recorded where they were submitted; ZOSL_FARM_STATE chooses the folder)";
        return false;
    }
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded() || !farm::fromJson(j, job, error)) {
        error = jobPath(id) + ": " + (error.empty() ? "not a job record" : error);
        return false;
    }
    return true;
}

// The start of status and retry: parse the arguments, then read the job record
// they name. Nothing when both worked, else the exit status.
std::optional<int> parseAndLoadJob(CLI::App& app, const char* name, std::span<char*> args, const std::string& id,
                                   Job& job) {
    if (int s = parse(app, name, args))
        return s < 0 ? 0 : s;
    std::string error;
    if (!loadJob(id, job, error))
        return fail(2, error);
    return std::nullopt;
}

// Writes the batch script where sbatch can read it; sbatch keeps a copy, so
// the file goes once the job is in.
class ScriptFile {
public:
    explicit ScriptFile(std::string& error) {
        std::string dir = farm::stateDir();
        std::error_code ec;
        fs::create_directories(dir, ec);
        std::string name = (fs::path(dir) / "batch-XXXXXX").string();
        int fd = mkstemp(name.data());
        if (fd < 0) {
            error = "cannot write a batch script in " + dir;
            return;
        }
        const size_t len = std::strlen(batchScript);
        if (write(fd, batchScript, len) != ssize_t(len))
            error = "cannot write a batch script in " + dir;
        close(fd);
        path_ = name;
    }
    ~ScriptFile() {
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Submits `tasks` of `job` as one array job (and the join of their regions),
// and records the submission in `job`.
bool submitTasks(Job& job, const std::vector<Task>& tasks, std::string& error) {
    ScriptFile script(error);
    if (!error.empty())
        return false;
    slurm::BatchJob batch;
    batch.name = "zosl:" + fs::path(job.scene).stem().string();
    batch.scriptPath = script.path();
    batch.array = "0-" + std::to_string(tasks.size() - 1);
    batch.output = (fs::path(job.logDir) / "%A_%a.log").string();
    batch.workDir = fs::path(job.pattern).parent_path().string();
    batch.partition = job.partition;
    batch.cpusPerTask = job.cpus;
    batch.args = {job.zosl, "farm", "task", "--scene", job.scene, "--pattern", job.pattern,
                  "--threads", std::to_string(job.cpus)};
    for (const std::string& a : job.renderArgs)
        batch.args.push_back("--render-arg=" + a);
    batch.args.push_back("--");
    for (const Task& t : tasks)
        batch.args.push_back(t.entry());
    auto id = slurm::submit(batch, error);
    if (!id)
        return false;
    Submission sub{*id, "", tasks};
    if (job.split()) {
        std::set<int> frames;
        for (const Task& t : tasks)
            frames.insert(t.frames.begin(), t.frames.end());
        slurm::BatchJob join = batch;
        join.name = batch.name + ":join";
        join.array.reset();
        join.output = (fs::path(job.logDir) / "%j.join.log").string();
        join.cpusPerTask = 1;
        // afterany: the join runs whatever became of the regions and says
        // which are missing, rather than waiting forever on a failed one.
        join.dependency = "afterany:" + *id;
        join.args = {job.zosl, "farm", "join", "--pattern", job.pattern,
                     "--frames", render::formatFrameList({frames.begin(), frames.end()}),
                     "--split", std::to_string(job.splitX) + "x" + std::to_string(job.splitY),
                     "--size", std::to_string(job.width) + "x" + std::to_string(job.height)};
        auto joinId = slurm::submit(join, error);
        if (!joinId) {
            error = "the regions were submitted as job " + *id + ", but their join was refused: " + error;
            job.submissions.push_back(sub);
            return false;
        }
        sub.joinJob = *joinId;
    }
    job.submissions.push_back(sub);
    return true;
}

bool parseSize(const std::string& text, int& a, int& b) {
    char x = 0, extra = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &a, &x, &b, &extra) == 3 && x == 'x' && a > 0 && b > 0;
}

std::string selfPath() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("zosl") : exe.string();
}

struct SubmitRequest {
    std::string scene, pattern, split, partition, zosl = selfPath();
    std::optional<std::string> frames;
    int chunk = 1, cpus = 1;
    std::optional<int> spp;
};

// The job's settings from the command line, and its output pattern checked;
// 0, or the exit status after a message. Nothing is read or made yet.
int checkRequest(const SubmitRequest& req, Job& job) {
    job.chunk = req.chunk;
    job.cpus = req.cpus;
    job.partition = req.partition;
    job.zosl = req.zosl;
    if (req.spp)
        job.renderArgs = {"--spp", std::to_string(*req.spp)};
    std::string error;
    if (!req.split.empty() && !parseSize(req.split, job.splitX, job.splitY))
        return fail(2, "--split must be COLSxROWS, two whole numbers above 0 (2x2)");
    if (req.frames && !render::parseFrameList(*req.frames, error))
        return fail(2, "--frames: " + error);
    if (error = render::checkFramePattern(req.pattern); !error.empty())
        return fail(2, error);
    render::OutputDesc probe{render::framePath(req.pattern, 0), ""};
    if (error = render::checkOutputPath(probe); !error.empty())
        return fail(2, req.pattern + ": " + error);
    return 0;
}

// The scene as the nodes will read it: its path, frames (the command line's
// or the scene's own range) and size; 0, or the exit status after a message.
int readScene(const SubmitRequest& req, Job& job) {
    std::error_code ec;
    std::string error;
    job.scene = fs::absolute(req.scene, ec).lexically_normal().string();
    if (!fs::is_regular_file(job.scene, ec) || access(job.scene.c_str(), R_OK) != 0)
        return fail(2, "cannot read the scene " + job.scene + ": the nodes must be able to read it at this path");
    registerNativeMaterials();
    auto loaded = render::loadScene(job.scene, error);
    if (!loaded)
        return fail(2, error);
    std::string frames;
    if (req.frames)
        frames = *req.frames;
    else if (loaded->timeline.hasRange)
        frames = std::to_string(loaded->timeline.first) + "-" + std::to_string(loaded->timeline.last);
    else
        return fail(2, "--frames is needed: the scene names no frames (animation.frames)");
    auto list = render::parseFrameList(frames, error);
    if (!list)
        return fail(2, "--frames: " + error);
    job.frames = *list;
    job.width = loaded->camera.width;
    job.height = loaded->camera.height;
    if (job.splitX > job.width || job.splitY > job.height)
        return fail(2, "--split: more regions than the " + std::to_string(job.width) + "x" +
                           std::to_string(job.height) + " frame has pixels");
    return 0;
}

// The output folder and its log folder, made and writable; 0, or the exit
// status after a message.
int makeOutputFolders(const SubmitRequest& req, Job& job) {
    std::error_code ec;
    job.pattern = fs::absolute(req.pattern, ec).lexically_normal().string();
    const fs::path outDir = fs::path(job.pattern).parent_path();
    fs::create_directories(outDir, ec);
    if (!fs::is_directory(outDir, ec) || access(outDir.c_str(), W_OK) != 0)
        return fail(2, "cannot write into " + outDir.string());
    job.logDir = (outDir / "farm-logs").string();
    fs::create_directories(job.logDir, ec);
    if (ec)
        return fail(2, "cannot make the log folder " + job.logDir + ": " + ec.message());
    return 0;
}

// Hands the tasks to the scheduler and records the job (also when only part
// of it was submitted); 0, or the exit status after a message.
int submitAndRecord(Job& job) {
    std::string error;
    if (error = slurm::ping(); !error.empty())
        return fail(1, error + "; nothing was submitted");
    std::vector<Task> tasks = farm::planTasks(job, job.frames);
    if (!submitTasks(job, tasks, error)) {
        if (!job.submissions.empty()) {
            std::string saveError;
            saveJob(job.submissions.front().job, job, saveError);
        }
        return fail(1, error);
    }
    const Submission& sub = job.submissions.back();
    if (!saveJob(sub.job, job, error))
        return fail(1, "job " + sub.job + " was submitted, but " + error);
    std::printf("submitted job %s: %zu frames (%s) in %zu tasks -> %s\n", sub.job.c_str(), job.frames.size(),
                render::formatFrameList(job.frames).c_str(), tasks.size(), job.pattern.c_str());
    if (!sub.joinJob.empty())
        std::printf("regions are joined by job %s once they are done\n", sub.joinJob.c_str());
    std::printf("logs: %s\n", job.logDir.c_str());
    return 0;
}

int submit(std::span<char*> args) {
    CLI::App app("Submit a sequence of frames to Slurm as a job array.", "zosl farm submit");
    SubmitRequest req;
    app.add_option("scene", req.scene, "scene file (JSON), in a folder every node can read")->required();
    app.add_option("--frames", req.frames, "frames: A-B, A-BxSTEP or a comma list (default: the scene's own range)");
    app.add_option("-o,--output", req.pattern, "output pattern in a folder every node can write (out.####.exr)")
        ->required();
    app.add_option("--chunk", req.chunk, "frames per array task")->check(CLI::Range(1, 100000));
    app.add_option("--split", req.split, "render each frame as COLSxROWS regions on separate tasks, then join them");
    app.add_option("--partition", req.partition, "Slurm partition (default: the cluster's default)");
    app.add_option("--cpus", req.cpus, "CPUs per task, also the render threads")->check(CLI::Range(1, 1024));
    app.add_option("--spp", req.spp, "samples per pixel")->check(CLI::Range(1, 1 << 20));
    app.add_option("--zosl", req.zosl, "the zosl program as the nodes see it (default: this one)");
    if (int s = parse(app, "zosl farm submit", args))
        return s < 0 ? 0 : s;

    // Everything is checked before the scheduler hears of the job.
    Job job;
    for (auto step : {checkRequest, readScene, makeOutputFolders})
        if (int status = step(req, job))
            return status;
    return submitAndRecord(job);
}

enum class FrameState { Done, Running, Pending, Failed, Missing };

const char* name(FrameState s) {
    switch (s) {
    case FrameState::Done: return "done";
    case FrameState::Running: return "running";
    case FrameState::Pending: return "pending";
    case FrameState::Failed: return "failed";
    case FrameState::Missing: return "missing";
    }
    return "?";
}

// Where a piece of work stands: on disk, in the scheduler, or lost.
struct Piece {
    bool written = false;
    std::string state;   // the scheduler's word for the task that makes it; empty: unknown
};

FrameState classify(const Piece& p) {
    if (p.written)
        return FrameState::Done;
    if (p.state == "RUNNING" || p.state == "COMPLETING" || p.state == "CONFIGURING")
        return FrameState::Running;
    if (slurm::isActive(p.state))
        return FrameState::Pending;
    return p.state.empty() ? FrameState::Missing : FrameState::Failed;
}

struct JobReport {
    std::map<int, FrameState> frames;
    std::map<int, std::string> why;                    // failed frames: the task's state
    std::map<int, std::vector<render::Region>> redo;  // split frames: the regions still to render
};

// The scheduler is asked after the disk was looked at: a task that ended in
// between has written its file by now, so an ended task's file is looked for
// again before the piece is called failed.
void settle(Piece& piece, const std::function<bool()>& written) {
    if (!piece.written && !piece.state.empty() && !slurm::isActive(piece.state))
        piece.written = written();
}

// Frames from what is on disk and, for the rest, from the scheduler's word
// on the latest task that was to make them.
JobReport survey(const Job& job) {
    std::map<std::string, std::map<int, std::string>> states;
    auto stateOf = [&](const std::string& jobId, int index) -> std::string {
        if (jobId.empty())
            return {};
        auto it = states.find(jobId);
        if (it == states.end())
            it = states.emplace(jobId, slurm::taskStates(jobId)).first;
        auto t = it->second.find(index);
        return t == it->second.end() ? std::string() : t->second;
    };
    // The latest task for each frame (and region).
    std::map<std::pair<int, int>, std::pair<std::string, int>> latest;   // (frame, region) -> (job, index)
    std::map<int, std::string> latestJoin;
    const std::vector<render::Region> regions = job.regions();
    auto regionIndex = [&](const render::Region& r) {
        for (size_t k = 0; k < regions.size(); ++k)
            if (regions[k].x0 == r.x0 && regions[k].y0 == r.y0 && regions[k].x1 == r.x1 && regions[k].y1 == r.y1)
                return int(k);
        return -1;
    };
    for (const Submission& s : job.submissions)
        for (size_t i = 0; i < s.tasks.size(); ++i)
            for (int f : s.tasks[i].frames) {
                latest[{f, s.tasks[i].region.empty() ? -1 : regionIndex(s.tasks[i].region)}] = {s.job, int(i)};
                if (!s.joinJob.empty())
                    latestJoin[f] = s.joinJob;
            }

    JobReport report;
    for (int f : job.frames) {
        const auto frameWritten = [&] {
            return render::checkFrameFile(render::framePath(job.pattern, f), job.width, job.height).empty();
        };
        Piece frame;
        frame.written = frameWritten();
        if (frame.written || !job.split()) {
            auto it = latest.find({f, -1});
            if (!frame.written && it != latest.end())
                frame.state = stateOf(it->second.first, it->second.second);
            settle(frame, frameWritten);
            report.frames[f] = classify(frame);
            if (report.frames[f] == FrameState::Failed)
                report.why[f] = frame.state;
            continue;
        }
        // A split frame: its regions, then the join.
        FrameState worst = FrameState::Done;
        for (size_t k = 0; k < regions.size(); ++k) {
            const auto partWritten = [&] {
                return render::checkFrameFile(farm::regionPath(job.pattern, f, regions[k]), job.width, job.height,
                                              regions[k])
                    .empty();
            };
            Piece part;
            part.written = partWritten();
            auto it = latest.find({f, int(k)});
            if (!part.written && it != latest.end())
                part.state = stateOf(it->second.first, it->second.second);
            // The join removes the regions once the frame is written.
            settle(part, [&] { return partWritten() || frameWritten(); });
            const FrameState s = classify(part);
            if (s != FrameState::Done)
                report.redo[f].push_back(regions[k]);
            if (s == FrameState::Failed)
                report.why[f] = part.state;
            worst = std::max(worst, s);
        }
        if (worst == FrameState::Done) {
            // Every region is there; the frame waits for its join, or the join failed.
            const std::string joinState = stateOf(latestJoin[f], -1);
            Piece join{false, joinState};
            settle(join, frameWritten);
            worst = classify(join);
            if (worst == FrameState::Failed)
                report.why[f] = "join " + joinState;
        }
        report.frames[f] = worst;
    }
    return report;
}

std::vector<int> framesIn(const JobReport& r, std::initializer_list<FrameState> wanted) {
    std::vector<int> out;
    for (const auto& [f, s] : r.frames)
        for (FrameState w : wanted)
            if (s == w)
                out.push_back(f);
    return out;
}

int status(std::span<char*> args) {
    CLI::App app("Show which frames of a farm job are done, running, pending, failed or missing.",
                 "zosl farm status");
    std::string id;
    bool asJson = false;
    app.add_option("job", id, "the job number zosl farm submit printed")->required();
    app.add_flag("--json", asJson, "print the report as JSON");
    Job job;
    if (std::optional<int> s = parseAndLoadJob(app, "zosl farm status", args, id, job))
        return *s;
    if (const std::string error = slurm::ping(); !error.empty())
        std::fprintf(stderr, "zosl farm: %s; frames not on disk are reported missing\n", error.c_str());
    const JobReport report = survey(job);
    static constexpr FrameState order[] = {FrameState::Done, FrameState::Running, FrameState::Pending,
                                           FrameState::Failed, FrameState::Missing};
    if (asJson) {
        json j = {{"job", id}, {"pattern", job.pattern}, {"frames", job.frames.size()}};
        for (FrameState s : order)
            j[name(s)] = framesIn(report, {s});
        json jobs = json::array();
        for (const Submission& s : job.submissions)
            jobs.push_back(s.job);
        j["jobs"] = jobs;
        std::printf("%s\n", j.dump().c_str());
        return 0;
    }
    std::printf("job %s: %zu frames -> %s\n", id.c_str(), job.frames.size(), job.pattern.c_str());
    for (FrameState s : order) {
        std::vector<int> frames = framesIn(report, {s});
        if (frames.empty())
            continue;
        std::printf("  %-8s %4zu  %s", name(s), frames.size(), render::formatFrameList(frames).c_str());
        if (s == FrameState::Failed) {
            std::map<std::string, std::vector<int>> byReason;
            for (int f : frames)
                byReason[report.why.count(f) ? report.why.at(f) : "?"].push_back(f);
            std::string reasons;
            for (const auto& [why, fs] : byReason)
                reasons += (reasons.empty() ? "" : ", ") + why + ": " + render::formatFrameList(fs);
            std::printf("  (%s)", reasons.c_str());
        }
        std::printf("\n");
    }
    if (job.submissions.size() > 1) {
        std::string ids;
        for (const Submission& s : job.submissions)
            ids += (ids.empty() ? "" : ", ") + s.job;
        std::printf("  submitted as jobs %s\n", ids.c_str());
    }
    std::printf("  logs in %s\n", job.logDir.c_str());
    return 0;
}

int retry(std::span<char*> args) {
    CLI::App app("Resubmit the frames of a farm job that failed or went missing.", "zosl farm retry");
    std::string id;
    app.add_option("job", id, "the job number zosl farm submit printed")->required();
    Job job;
    if (std::optional<int> s = parseAndLoadJob(app, "zosl farm retry", args, id, job))
        return *s;
    std::string error;
    if (error = slurm::ping(); !error.empty())
        return fail(1, error + "; nothing was submitted");
    const JobReport report = survey(job);
    const std::vector<int> frames = framesIn(report, {FrameState::Failed, FrameState::Missing});
    if (frames.empty()) {
        std::printf("job %s: no frame failed or went missing; nothing to retry\n", id.c_str());
        return 0;
    }
    std::vector<Task> tasks;
    if (job.split()) {
        for (int f : frames) {
            auto it = report.redo.find(f);
            if (it != report.redo.end())
                for (const render::Region& r : it->second)
                    tasks.push_back({{f}, r});
        }
    } else {
        tasks = farm::planTasks(job, frames);
    }
    // A split frame whose regions are all there needs only its join; a
    // retry with no region to render is submitted as one empty task so the
    // join has a job to follow.
    if (tasks.empty())
        tasks.push_back({{frames.front()}, job.regions().front()});
    const bool submitted = submitTasks(job, tasks, error);
    std::string saveError;
    if (!job.submissions.empty() && !saveJob(id, job, saveError))
        return fail(1, saveError);
    if (!submitted)
        return fail(1, error);
    std::printf("job %s: resubmitted frames %s as job %s (%zu tasks)\n", id.c_str(),
                render::formatFrameList(frames).c_str(), job.submissions.back().job.c_str(), tasks.size());
    return 0;
}

// On a node: renders the work of array task $SLURM_ARRAY_TASK_ID.
int task(std::span<char*> args) {
    CLI::App app("Render one array task of a farm job (run by the cluster's nodes).", "zosl farm task");
    std::string scene, pattern;
    int threads = 0;
    std::vector<std::string> renderArgs, entries;
    app.add_option("--scene", scene)->required();
    app.add_option("--pattern", pattern)->required();
    app.add_option("--threads", threads);
    app.add_option("--render-arg", renderArgs);
    app.add_option("entries", entries)->required();
    if (int s = parse(app, "zosl farm task", args))
        return s < 0 ? 0 : s;
    const char* index = std::getenv("SLURM_ARRAY_TASK_ID");
    char* end = nullptr;
    const long i = index ? std::strtol(index, &end, 10) : -1;
    if (!index || *end || i < 0 || size_t(i) >= entries.size())
        return fail(2, "farm task: SLURM_ARRAY_TASK_ID does not name one of the " + std::to_string(entries.size()) +
                           " tasks");
    Task t;
    if (!Task::parseEntry(entries[size_t(i)], t))
        return fail(2, "farm task: cannot read the task '" + entries[size_t(i)] + "'");
    std::vector<std::string> argv{scene, "--frames", render::formatFrameList(t.frames), "--resume",
                                  "--threads", std::to_string(threads)};
    argv.insert(argv.end(), renderArgs.begin(), renderArgs.end());
    if (t.region.empty()) {
        argv.insert(argv.end(), {"-o", pattern});
    } else {
        argv.insert(argv.end(), {"-o", farm::regionPattern(pattern, t.region), "--region", std::to_string(t.region.x0),
                                 std::to_string(t.region.y0), std::to_string(t.region.x1),
                                 std::to_string(t.region.y1)});
        // A region whose frame is already joined is not rendered again.
        bool joined = true;
        for (int f : t.frames)
            joined = joined && fs::exists(render::framePath(pattern, f));
        if (joined) {
            std::printf("the frame is already joined; nothing to render\n");
            return 0;
        }
    }
    std::vector<char*> ptrs;
    for (std::string& a : argv)
        ptrs.push_back(a.data());
    return runRender(ptrs);
}

// Joins the regions of each frame into the frame, then removes them.
int join(std::span<char*> args) {
    CLI::App app("Join the regions of split frames (run by the cluster after their regions).", "zosl farm join");
    std::string pattern, frames, split, size;
    app.add_option("--pattern", pattern)->required();
    app.add_option("--frames", frames)->required();
    app.add_option("--split", split)->required();
    app.add_option("--size", size)->required();
    if (int s = parse(app, "zosl farm join", args))
        return s < 0 ? 0 : s;
    Job job;
    job.pattern = pattern;
    std::string error;
    auto list = render::parseFrameList(frames, error);
    if (!list || !parseSize(split, job.splitX, job.splitY) || !parseSize(size, job.width, job.height))
        return fail(2, "farm join: bad --frames, --split or --size");
    render::OutputDesc out{render::framePath(pattern, list->front()), ""};
    if (error = render::checkOutputPath(out); !error.empty())
        return fail(2, pattern + ": " + error);
    int failed = 0;
    for (int f : *list) {
        const std::string path = render::framePath(pattern, f);
        if (render::checkFrameFile(path, job.width, job.height).empty()) {
            std::printf("frame %d: already joined -> %s\n", f, path.c_str());
            continue;
        }
        std::vector<std::string> parts;
        for (const render::Region& r : job.regions())
            parts.push_back(farm::regionPath(pattern, f, r));
        render::Image image;
        error = render::joinRegions(parts, image);
        if (error.empty())
            error = render::writeImage(image, path, out.format);
        if (!error.empty()) {
            std::fprintf(stderr, "zosl farm: frame %d: %s\n", f, error.c_str());
            ++failed;
            continue;
        }
        for (const std::string& p : parts)
            std::remove(p.c_str());
        std::printf("frame %d: %zu regions joined -> %s\n", f, parts.size(), path.c_str());
    }
    return failed ? 1 : 0;
}

} // namespace

int runFarm(std::span<char*> args) {
    static const std::pair<const char*, int (*)(std::span<char*>)> commands[] = {
        {"submit", submit}, {"status", status}, {"retry", retry}, {"task", task}, {"join", join}};
    if (!args.empty())
        for (const auto& [n, run] : commands)
            if (!std::strcmp(args[0], n))
                return run(args.subspan(1));
    const bool help = !args.empty() && (!std::strcmp(args[0], "--help") || !std::strcmp(args[0], "-h"));
    std::fprintf(help ? stdout : stderr,
                 "usage: zosl farm submit SCENE --frames A-B -o out.####.exr [--chunk N] [--split CxR]\n"
                 "                        [--partition P] [--cpus N] [--spp N] [--zosl PATH]\n"
                 "       zosl farm status JOB [--json]\n"
                 "       zosl farm retry JOB\n");
    return help ? 0 : 2;
}

} // namespace zosl::app
