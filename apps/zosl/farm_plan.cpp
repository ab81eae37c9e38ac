/*
 * Cuts a farm job's frames into array tasks and saves and loads the job's record as JSON. A task's
 * text entry is a frame list, followed by "@x0,y0,x1,y1" when the task covers one region of one
 * frame. `planTasks` makes either one task per frame and region, or chunks of consecutive frames.
 * `toJson` and `fromJson` store each submission's tasks as entry strings, and `fromJson` reads
 * them back through `parseEntry`. `stateDir` picks the record directory from the environment.
 */
#include "farm_plan.h"

#include "platform/renderer/frame_list.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace zosl::app::farm {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string Task::entry() const {
    std::string text = render::formatFrameList(frames);
    // The region is written only when it is non-empty. For example, frame 5 with region 0,0,16,12
    // gives "5@0,0,16,12".
    if (!region.empty()) {
        text += '@';
        text += std::to_string(region.x0) + "," + std::to_string(region.y0) + "," + std::to_string(region.x1) + "," +
                std::to_string(region.y1);
    }
    return text;
}

bool Task::parseEntry(const std::string& text, Task& task) {
    // When there is no '@', `at` is npos and `substr(0, npos)` takes the whole text.
    const size_t at = text.find('@');
    std::string error;
    auto frames = render::parseFrameList(text.substr(0, at), error);
    if (!frames)
        return false;
    task.frames = *frames;
    // The region is cleared so that a reused task keeps no earlier region when the entry has none.
    task.region = {};
    if (at == std::string::npos)
        return true;
    int v[4];
    if (std::sscanf(text.c_str() + at + 1, "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) != 4)
        return false;
    task.region = {v[0], v[1], v[2], v[3]};
    // A region entry counts only if its region is non-empty and it holds exactly one frame.
    // Otherwise it returns false, even though `task` has already been filled in.
    return !task.region.empty() && task.frames.size() == 1;
}

std::vector<render::Region> Job::regions() const {
    // Edges at even fractions of the frame, so every pixel falls in one region.
    std::vector<render::Region> out;
    // Integer division places the edges, so width 100 with splitX 3 gives 0, 33, 66, 100. Regions
    // come row by row.
    for (int j = 0; j < splitY; ++j)
        for (int i = 0; i < splitX; ++i)
            out.push_back({width * i / splitX, height * j / splitY, width * (i + 1) / splitX,
                           height * (j + 1) / splitY});
    return out;
}

std::vector<Task> planTasks(const Job& job, const std::vector<int>& frames) {
    std::vector<Task> tasks;
    // With a split, the chunk size is ignored. Frames {1,2} with a 2x2 split give 8 one-frame
    // tasks.
    if (job.split()) {
        for (int f : frames)
            for (const render::Region& r : job.regions())
                tasks.push_back({{f}, r});
        return tasks;
    }
    // Here 5 frames with chunk 2 give {1st,2nd}, {3rd,4th}, {5th}. `job.chunk` must be at least 1
    // or the loop never advances.
    for (size_t i = 0; i < frames.size(); i += size_t(job.chunk)) {
        Task t;
        for (size_t k = i; k < frames.size() && k < i + size_t(job.chunk); ++k)
            t.frames.push_back(frames[k]);
        tasks.push_back(t);
    }
    return tasks;
}

std::string regionPattern(const std::string& pattern, const render::Region& r) {
    fs::path p(pattern);
    // `stem` drops only the last extension, so "out.####.exr" keeps "out.####". The result always
    // ends in ".exr".
    return (p.parent_path() / p.stem()).string() + ".region-" + std::to_string(r.x0) + "-" + std::to_string(r.y0) +
           "-" + std::to_string(r.x1) + "-" + std::to_string(r.y1) + ".exr";
}

std::string regionPath(const std::string& pattern, int frame, const render::Region& r) {
    return render::framePath(regionPattern(pattern, r), frame);
}

json toJson(const Job& job) {
    json subs = json::array();
    for (const Submission& s : job.submissions) {
        json tasks = json::array();
        for (const Task& t : s.tasks)
            tasks.push_back(t.entry());
        // Tasks are saved as entry strings, which `fromJson` turns back into tasks with
        // `parseEntry`.
        subs.push_back({{"job", s.job}, {"join_job", s.joinJob}, {"tasks", tasks}});
    }
    return {{"scene", job.scene},
            {"pattern", job.pattern},
            {"frames", render::formatFrameList(job.frames)},
            {"size", {job.width, job.height}},
            {"chunk", job.chunk},
            {"split", {job.splitX, job.splitY}},
            {"render_args", job.renderArgs},
            {"zosl", job.zosl},
            {"partition", job.partition},
            {"cpus", job.cpus},
            {"log_dir", job.logDir},
            {"submissions", subs}};
}

bool fromJson(const json& j, Job& job, std::string& error) {
    try {
        job.scene = j.at("scene").get<std::string>();
        job.pattern = j.at("pattern").get<std::string>();
        // On failure, `parseFrameList` fills in `error` itself.
        auto frames = render::parseFrameList(j.at("frames").get<std::string>(), error);
        if (!frames)
            return false;
        job.frames = *frames;
        job.width = j.at("size").at(0).get<int>();
        job.height = j.at("size").at(1).get<int>();
        job.chunk = j.at("chunk").get<int>();
        job.splitX = j.at("split").at(0).get<int>();
        job.splitY = j.at("split").at(1).get<int>();
        job.renderArgs = j.at("render_args").get<std::vector<std::string>>();
        job.zosl = j.at("zosl").get<std::string>();
        job.partition = j.at("partition").get<std::string>();
        job.cpus = j.at("cpus").get<int>();
        job.logDir = j.at("log_dir").get<std::string>();
        // The submissions are cleared so that a reused `Job` does not pile them up. On any
        // failure, `job` is left partly filled.
        job.submissions.clear();
        for (const json& s : j.at("submissions")) {
            Submission sub;
            sub.job = s.at("job").get<std::string>();
            sub.joinJob = s.at("join_job").get<std::string>();
            for (const json& t : s.at("tasks")) {
                Task task;
                if (!Task::parseEntry(t.get<std::string>(), task)) {
                    error = "a task entry '" + t.get<std::string>() + "' is not understood";
                    return false;
                }
                sub.tasks.push_back(task);
            }
            job.submissions.push_back(sub);
        }
    } catch (const json::exception& e) {
        error = e.what();
        return false;
    }
    // These checks run after parsing. `planTasks` and `regions` need `chunk` and both split counts
    // to be at least 1.
    if (job.chunk < 1 || job.splitX < 1 || job.splitY < 1 || job.width < 1 || job.height < 1) {
        error = "chunk, split and size must be positive";
        return false;
    }
    return true;
}

std::string stateDir() {
    // Each variable is tried in order, and an empty value counts as unset. If `HOME` is also
    // unset, the path starts from the current directory.
    if (const char* dir = std::getenv("ZOSL_FARM_STATE"); dir && *dir)
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return (fs::path(state) / "zosl" / "farm").string();
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : ".") / ".local" / "state" / "zosl" / "farm").string();
}

} // namespace zosl::app::farm
