#pragma once
// What a farm job is made of: its frames cut into array tasks (chunks of
// frames, or regions of a frame), the record kept of it on the submitting
// machine, and where the pieces land on disk.
#include "platform/renderer/scene.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace zosl::app::farm {

// One array task: a chunk of whole frames, or one region of one frame.
struct Task {
    std::vector<int> frames;
    render::Region region;   // empty: whole frames

    // The task's entry on `zosl farm task`'s command line: "1-4" or "5@0,0,16,12".
    std::string entry() const;
    static bool parseEntry(const std::string& text, Task& task);
};

// One sbatch submission: the array job, and the job joining its regions.
struct Submission {
    std::string job;
    std::string joinJob;     // empty without regions
    std::vector<Task> tasks;
};

// A farm job as `zosl farm submit` recorded it; retries add submissions.
struct Job {
    std::string scene;       // absolute paths
    std::string pattern;
    std::vector<int> frames;
    int width = 0, height = 0;
    int chunk = 1;
    int splitX = 1, splitY = 1;  // regions per frame across and down
    std::vector<std::string> renderArgs;  // passed on to every render (--spp N)
    std::string zosl;        // the program the nodes run
    std::string partition;
    int cpus = 1;
    std::string logDir;
    std::vector<Submission> submissions;

    bool split() const { return splitX * splitY > 1; }
    std::vector<render::Region> regions() const;
};

// Consecutive frames in chunks of `chunk`, or each frame's regions.
std::vector<Task> planTasks(const Job& job, const std::vector<int>& frames);

// Where a region of a frame is written before the join:
// out.####.exr -> out.0005.region-0-0-16-12.exr.
std::string regionPath(const std::string& pattern, int frame, const render::Region& r);
std::string regionPattern(const std::string& pattern, const render::Region& r);

nlohmann::json toJson(const Job& job);
bool fromJson(const nlohmann::json& j, Job& job, std::string& error);

// Where job records live: $ZOSL_FARM_STATE, else ~/.local/state/zosl/farm.
std::string stateDir();

} // namespace zosl::app::farm
