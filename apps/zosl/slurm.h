#pragma once
// The Slurm scheduler, reached through its own command-line tools (sbatch,
// squeue, scontrol, scancel, and sacct where the cluster keeps accounting).
// Which cluster they talk to is theirs to decide: SLURM_CONF, or the
// machine's /etc/slurm/slurm.conf.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zosl::app::slurm {

// Empty when the controller answers, else why it does not.
std::string ping();

struct BatchJob {
    std::string name;
    std::string scriptPath;             // the batch script (sbatch keeps its own copy)
    std::vector<std::string> args;      // the script's arguments, passed as they are
    std::optional<std::string> array;   // "0-7": one task per index
    std::string output;                 // log file pattern (%A job, %a task)
    std::string workDir;
    std::string partition;              // empty: the cluster's default
    int cpusPerTask = 1;
    std::string dependency;             // "afterany:123", or empty
};

// The job's id, or nullopt with `error` holding sbatch's message.
std::optional<std::string> submit(const BatchJob& job, std::string& error);

// The state words the scheduler reports (PENDING, RUNNING, COMPLETED,
// FAILED, CANCELLED, TIMEOUT, ...) of a job's array tasks by index, or of a
// plain job under index -1. Tasks the scheduler no longer knows are absent.
std::map<int, std::string> taskStates(const std::string& jobId);

// Whether a state word means the task will still run or is running.
bool isActive(const std::string& state);

} // namespace zosl::app::slurm
