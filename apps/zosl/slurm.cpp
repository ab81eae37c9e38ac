/*
 * Talks to Slurm by running its client tools through runProgram, so no shell is involved: it
 * checks the controller, submits a batch job and reads back its id, and gathers the states of a
 * job's tasks. Small parsers turn the tools' text into non-blank lines, Key=Value maps, bare state
 * words and array indices. taskStates queries scontrol first and then sacct, letting sacct fill
 * only the indices scontrol did not report. Nothing is kept between calls; every call starts new
 * processes.
 */
#include "slurm.h"

#include "program_run.h"

#include <sstream>

namespace zosl::app::slurm {

namespace {

// Text without a newline is returned whole; an empty first line becomes "no answer".
std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "no answer" : line;
}

// Blank lines are dropped; a last line without a newline is kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

// "CANCELLED by 0" -> "CANCELLED"; "COMPLETED" stays.
std::string stateWord(const std::string& s) { return s.substr(0, s.find_first_of(" +")); }

// "3" or "2-5" or "2-5%1" or "1,3-4" -> the indices.
std::vector<int> arrayIndices(std::string spec) {
    std::vector<int> out;
    // The throttle suffix is cut first: "2-5%1" becomes "2-5", giving 2, 3, 4, 5.
    spec = spec.substr(0, spec.find('%'));
    std::istringstream in(spec);
    for (std::string item; std::getline(in, item, ',');) {
        // An item stoi cannot read is skipped, so "1,x,3" gives 1 and 3; a reversed range such as
        // "5-2" gives nothing.
        try {
            size_t dash = item.find('-');
            int first = std::stoi(item.substr(0, dash));
            int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
            for (int i = first; i <= last; ++i)
                out.push_back(i);
        } catch (...) {
        }
    }
    return out;
}

// scontrol's one-line records, "Key=Value Key=Value ...".
std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> f;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        // Words without '=' are ignored, and a later key overwrites an earlier one.
        size_t eq = word.find('=');
        if (eq != std::string::npos)
            f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return f;
}

} // namespace

std::string ping() {
    // started is false only under runProgram's exit-status-127 rule.
    ProgramRun r = runProgram({"scontrol", "ping"});
    if (!r.started)
        return "Slurm's commands were not found (install the Slurm client tools: scontrol, sbatch, squeue)";
    // Needs both a zero status and "is UP"; the message quotes stdout's first line, or stderr's
    // when stdout is empty.
    if (r.status != 0 || r.out.find("is UP") == std::string::npos)
        return "the Slurm controller does not answer (scontrol ping: " + firstLine(r.out.empty() ? r.err : r.out) + ")";
    return {};
}

std::optional<std::string> submit(const BatchJob& job, std::string& error) {
    // Each option is one argv element, so names and paths with spaces pass intact without quoting.
    std::vector<std::string> argv{"sbatch", "--parsable", "--job-name=" + job.name, "--output=" + job.output,
                                  "--chdir=" + job.workDir, "--cpus-per-task=" + std::to_string(job.cpusPerTask)};
    if (job.array)
        argv.push_back("--array=" + *job.array);
    if (!job.partition.empty())
        argv.push_back("--partition=" + job.partition);
    if (!job.dependency.empty())
        argv.push_back("--dependency=" + job.dependency);
    // The script comes after all options, with its own arguments last, so sbatch passes those to
    // the script.
    argv.push_back(job.scriptPath);
    argv.insert(argv.end(), job.args.begin(), job.args.end());
    ProgramRun r = runProgram(argv);
    if (!r.started) {
        error = "sbatch was not found";
        return std::nullopt;
    }
    // --parsable prints "id" or "id;cluster".
    std::string id = firstLine(r.out);
    // "1234;cluster" becomes "1234".
    id = id.substr(0, id.find(';'));
    // Only an all-digit id is accepted; the error quotes stderr's first line, or stdout's when
    // stderr is empty.
    if (r.status != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
        error = "sbatch: " + firstLine(r.err.empty() ? r.out : r.err);
        return std::nullopt;
    }
    return id;
}

std::map<int, std::string> taskStates(const std::string& jobId) {
    std::map<int, std::string> states;
    // What the controller still holds: finished tasks for a while, and the
    // live ones. Pending tasks of an array may share one record.
    ProgramRun shown = runProgram({"scontrol", "-o", "show", "job", jobId});
    // scontrol's records are written with [], so a later record replaces an earlier state for the
    // same index; a record without ArrayTaskId is the plain job under -1.
    if (shown.status == 0)
        for (const std::string& line : lines(shown.out)) {
            auto f = fields(line);
            const std::string state = stateWord(f["JobState"]);
            if (state.empty())
                continue;
            if (!f.count("ArrayTaskId")) {
                states[-1] = state;
                continue;
            }
            // A shared pending record such as ArrayTaskId=2-5%1 sets indices 2 to 5.
            for (int i : arrayIndices(f["ArrayTaskId"]))
                states[i] = state;
        }
    // The accounting record outlives the controller's memory; where the
    // cluster keeps one, it fills in tasks the controller has forgotten.
    ProgramRun acct = runProgram({"sacct", "-n", "-P", "-X", "-j", jobId, "-o", "JobID,State"});
    // -P gives "JobID|State" lines. emplace never overwrites, so scontrol's states stand and sacct
    // only adds indices still missing.
    if (acct.status == 0)
        for (const std::string& line : lines(acct.out)) {
            size_t bar = line.find('|');
            if (bar == std::string::npos)
                continue;
            const std::string id = line.substr(0, bar), state = stateWord(line.substr(bar + 1));
            size_t under = id.find('_');
            if (under == std::string::npos) {
                // A plain id such as "123" fills -1 only when scontrol gave none.
                states.emplace(-1, state);
                continue;
            }
            std::string index = id.substr(under + 1);
            // "123_[4-7%2]" yields "4-7%2", then 4 to 7; "123_3" yields 3.
            if (!index.empty() && index.front() == '[')
                index = index.substr(1, index.find(']') - 1);
            for (int i : arrayIndices(index))
                states.emplace(i, state);
        }
    return states;
}

// Exact match against the listed words; any other word, including one not listed, counts as
// inactive.
bool isActive(const std::string& state) {
    static const char* const active[] = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED",
                                         "REQUEUED", "REQUEUE_HOLD", "REQUEUE_FED", "RESIZING", "STAGE_OUT",
                                         "SIGNALING"};
    for (const char* a : active)
        if (state == a)
            return true;
    return false;
}

} // namespace zosl::app::slurm
