// Starts a private Xvfb on a display number it picks itself (-displayfd) and
// stops it again; runs X clients (xdotool) against it. On request it also
// runs a real window manager (openbox) on that display, with a private home
// and configuration folders so that tests running in parallel share nothing.
// The window manager part (startWindowManager) is in XvfbServer.cpp, library
// pelorin_test_xvfb, which a test that starts one links; this header stays
// free of Xlib, whose macros clash with GoogleTest.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class XvfbServer {
  public:
    // Whether a program is on the PATH.
    static bool installed(const char* program) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= dirs.size()) {
            std::size_t end = dirs.find(':', start);
            if (end == std::string::npos)
                end = dirs.size();
            const std::string candidate = dirs.substr(start, end - start) + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0)
                return true;
            start = end + 1;
        }
        return false;
    }

    // Starts the server with one screen of `screen` (width x height x depth);
    // display() is empty on failure.
    // Whether PELORIN_TEST_WM asks the tests of X windows to run under a
    // window manager (any value but empty or "0"); the test suites that
    // honour it are registered once with it and once without.
    static bool windowManagerRequested() {
        const char* wm = std::getenv("PELORIN_TEST_WM");
        return wm && *wm && std::strcmp(wm, "0") != 0;
    }

    explicit XvfbServer(const char* screen = "640x480x24") {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                         screen, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The server keeps none of our output streams open (whoever reads
        // them sees their end when we finish) and dies with this process,
        // even when it ends without running destructors.
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            close(fds[0]);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (pid_ > 0 && poll(&p, 1, 15000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~XvfbServer() {
        stopWindowManager();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }

    // Starts openbox on this display and waits (up to `timeout`) until it has
    // taken the screen: the root window names a check window through
    // _NET_SUPPORTING_WM_CHECK and that window names itself the same way.
    // False, with the reason in wmError(), when it is not installed, exits,
    // or does not take the screen in time.
    bool startWindowManager(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Stops the window manager started by startWindowManager, if any.
    void stopWindowManager() {
        if (wm_pid_ > 0) {
            kill(wm_pid_, SIGTERM);
            int status = 0;
            waitpid(wm_pid_, &status, 0);
            wm_pid_ = -1;
        }
        if (!wm_home_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(wm_home_, ignored);
            wm_home_.clear();
        }
    }

    bool hasWindowManager() const { return wm_pid_ > 0; }
    const std::string& wmError() const { return wm_error_; }

    // Runs a client with DISPLAY set to this server; its exit status.
    int run(std::vector<std::string> args) const { return wait(spawn(std::move(args))); }

    // Starts a client without waiting for it; its process id (-1 on failure).
    // `extra_env` entries ("NAME=value") replace the inherited ones of
    // that name; `quiet` sends the client's output to /dev/null.
    pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& extra_env = {},
                bool quiet = false) const {
        std::vector<std::string> env_strings;
        auto overridden = [&](const char* entry) {
            if (std::strncmp(entry, "DISPLAY=", 8) == 0)
                return true;
            for (const auto& extra : extra_env) {
                const std::size_t eq = extra.find('=');
                if (std::strncmp(entry, extra.c_str(), eq + 1) == 0)
                    return true;
            }
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!overridden(*e))
                env_strings.emplace_back(*e);
        env_strings.push_back("DISPLAY=" + display_);
        for (const auto& extra : extra_env)
            env_strings.push_back(extra);
        std::vector<char*> envp, argv;
        for (auto& e : env_strings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        pid_t child = -1;
        const int failed =
            posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return failed ? -1 : child;
    }

    // Waits for a spawned client; its exit status.
    static int wait(pid_t child) {
        if (child <= 0)
            return -1;
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    std::string display_;
    pid_t wm_pid_ = -1;
    std::string wm_home_;
    std::string wm_error_;
};
