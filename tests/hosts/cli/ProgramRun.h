// Runs the pelorin program as a user would, in a child process with a time
// limit: a run that does not end within it is killed and reported as such,
// so that a hang fails the test instead of stopping it. Standard output and
// standard error are collected; the child may drop to an unprivileged user
// so that permissions stop root's runs as they stop anyone's.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace pelorin::cli::test {

struct ProgramResult {
    bool finished = false; // false: killed when the time was up
    int status = -1;       // exit status when it finished
    std::string out;
    std::string err;
};

// The user nobody's identifier, for runs that must not be root's.
inline constexpr uid_t kNobody = 65534;

// Why runs as the unprivileged user cannot be made here ("" when they can):
// only root can switch users, and the program must be reachable by that
// user (a build inside a private home folder is not).
inline std::string unprivileged_runs_unavailable() {
    if (::geteuid() != 0)
        return "";
    const pid_t child = ::fork();
    if (child == 0) {
        const bool reachable = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
                               ::access(PELORIN_PROGRAM, X_OK) == 0;
        ::_exit(reachable ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "the program cannot be run as an unprivileged user here (a folder on its path is "
               "closed to others), and root is not stopped by permissions";
    return "";
}

// `in_child`, when given, runs in the child just before the program starts
// (to set a limit, ignore a signal, ...).
inline ProgramResult run_program(const std::vector<std::string>& arguments, double seconds = 20.0,
                                 bool as_nobody = false,
                                 const std::string& standard_input = "/dev/null",
                                 void (*in_child)() = nullptr) {
    ProgramResult result;
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        return result;
    const pid_t child = ::fork();
    if (child < 0)
        return result;
    if (child == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        int in = ::open(standard_input.c_str(), O_RDONLY);
        if (in >= 0)
            ::dup2(in, 0);
        if (as_nobody && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(126);
        if (in_child != nullptr)
            in_child();
        std::vector<char*> argv;
        static char program[] = PELORIN_PROGRAM;
        argv.push_back(program);
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(PELORIN_PROGRAM, argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open_pipes = 2;
    bool killed = false;
    while (open_pipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    // Both pipes closed: the child is ending, or hangs without them.
    int status = 0;
    while (!killed && ::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        ::usleep(1000);
    }
    if (killed)
        ::waitpid(child, &status, 0);
    result.finished = !killed && WIFEXITED(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace pelorin::cli::test
