// Starts a private Xvfb on a display number it picks itself (-displayfd) and
// stops it again; runs X clients (xdotool) against it. On request it also
// runs a real window manager (openbox) on that display, with a private home
// and configuration folders so that tests running in parallel share nothing.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
    bool startWindowManager(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        if (wm_pid_ > 0)
            return true;
        if (display_.empty()) {
            wm_error_ = "Xvfb did not start";
            return false;
        }
        if (!installed("openbox")) {
            wm_error_ = "openbox is not installed";
            return false;
        }
        char dir_template[] = "/tmp/pelorin-openbox-XXXXXX";
        if (!mkdtemp(dir_template)) {
            wm_error_ = "cannot make a private folder for openbox";
            return false;
        }
        wm_home_ = dir_template;
        // Home, configuration, cache and data all private: openbox then reads
        // its configuration from the system folders only and writes nothing
        // that another test could see; no session manager. Its messages go
        // to /dev/null unless PELORIN_TEST_WM_DEBUG is set.
        wm_pid_ = spawn({"openbox", "--sm-disable"},
                        {"HOME=" + wm_home_, "XDG_CONFIG_HOME=" + wm_home_ + "/config",
                         "XDG_CACHE_HOME=" + wm_home_ + "/cache",
                         "XDG_DATA_HOME=" + wm_home_ + "/data",
                         "XDG_RUNTIME_DIR=" + wm_home_, "SESSION_MANAGER="},
                        /*quiet=*/std::getenv("PELORIN_TEST_WM_DEBUG") == nullptr);
        if (wm_pid_ <= 0) {
            wm_error_ = "cannot start openbox";
            return false;
        }
        Display* x = XOpenDisplay(display_.c_str());
        if (!x) {
            wm_error_ = "cannot connect to " + display_;
            return false;
        }
        // The check window may come and go while we look at it (a window
        // manager restarting); errors on it only mean "not yet".
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool ready = false;
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(wm_pid_, &status, WNOHANG) == wm_pid_) {
                wm_pid_ = -1;
                wm_error_ = "openbox exited before it took the screen";
                break;
            }
            ready = supportingWmCheck(x);
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // openbox names its check window before it has finished starting and
        // may drop a window mapped meanwhile; it is ready once it frames a
        // probe window (mapped again now and then until it does).
        if (ready) {
            const Window root = DefaultRootWindow(x);
            const Window probe = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
            ready = false;
            auto next_map = std::chrono::steady_clock::now();
            while (!ready && std::chrono::steady_clock::now() < deadline) {
                if (std::chrono::steady_clock::now() >= next_map) {
                    XUnmapWindow(x, probe);
                    XMapWindow(x, probe);
                    XFlush(x);
                    next_map += std::chrono::milliseconds(250);
                }
                Window probe_root = 0, parent = 0;
                Window* children = nullptr;
                unsigned count = 0;
                if (XQueryTree(x, probe, &probe_root, &parent, &children, &count)) {
                    if (children)
                        XFree(children);
                    ready = parent != root && parent != 0;
                }
                if (!ready)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            XDestroyWindow(x, probe);
        }
        XSync(x, False);
        XSetErrorHandler(previous);
        XCloseDisplay(x);
        if (!ready && wm_pid_ > 0) {
            wm_error_ = "openbox did not take the screen in time";
            stopWindowManager();
        }
        return ready;
    }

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
    // The window id a window's _NET_SUPPORTING_WM_CHECK names (None if unset).
    static Window checkWindowOf(Display* x, Window w, Atom check) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window named = None;
        if (XGetWindowProperty(x, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success &&
            type == XA_WINDOW && format == 32 && count == 1)
            named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return named;
    }
    static bool supportingWmCheck(Display* x) {
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        const Window child = checkWindowOf(x, DefaultRootWindow(x), check);
        const bool ready = child != None && checkWindowOf(x, child, check) == child;
        XSync(x, False);
        return ready;
    }

    pid_t pid_ = -1;
    std::string display_;
    pid_t wm_pid_ = -1;
    std::string wm_home_;
    std::string wm_error_;
};
