/*
 * Runs a program found through PATH, with stdin from /dev/null, and gathers its stdout and stderr
 * through two pipes. The Fd wrapper closes every pipe end on any return. The parent drops its
 * write ends right after spawning, polls both read ends until each reaches end of file or an
 * error, then reaps the child and turns its wait status into started and status.
 */
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// POSIX declares environ in no header; passing it lets the child inherit this process's
// environment.
extern char** environ;

namespace zosl::app {

namespace {

// Closes a pipe end once, whatever path leaves the function.
struct Fd {
    // -1 means no descriptor is held, so reset can be called any number of times.
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

} // namespace

ProgramRun runProgram(const std::vector<std::string>& argv) {
    ProgramRun run;
    if (argv.empty())
        return run;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0)
        return run;
    // Wrapped at once so that a failing second pipe call still closes this pair on return.
    Fd outRead{outPipe[0]}, outWrite{outPipe[1]};
    if (pipe(errPipe) != 0)
        return run;
    Fd errRead{errPipe[0]}, errWrite{errPipe[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
    // The child closes its copies of the read ends, so only the parent reads.
    posix_spawn_file_actions_addclose(&actions, outRead.fd);
    posix_spawn_file_actions_addclose(&actions, errRead.fd);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or read would never return 0 and the loop would block
    // after the child exits.
    outWrite.reset();
    errWrite.reset();
    if (spawned != 0)
        return run;

    // Both pipes are drained together, so a program that fills one while we
    // wait on the other cannot stall.
    pollfd fds[2] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            // POLLHUP is included so a hung-up pipe is still read and reaches the end-of-file
            // branch; poll ignores entries whose fd is -1.
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // posix_spawnp reports a missing program through exit status 127 of the child.
    run.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127 && run.out.empty());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace zosl::app
