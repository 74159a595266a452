// A job ended by a signal leaves its folder as it was: every signal that
// ends a program by default, SIGKILL and a file-size limit among them, sent
// to the program while it writes its output over an existing file. Signals
// the program is started with ignored (a hang-up under nohup) stay ignored.
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pelorin::cli {
namespace {

using test::TestFolder;

struct Start {
    std::vector<int> ignored;     // signals ignored when the program starts
    rlim_t file_size_limit = 0;   // RLIM_INFINITY when 0
    bool named_temporary = false; // PELORIN_TEST_NAMED_TEMPORARY_FILES=1
};

// Starts `pelorin process input output` with a tail of an hour (it would
// take minutes to render); standard output goes to /dev/null, standard
// error to `messages`.
pid_t start_job(const std::string& input, const std::string& output, const Start& start,
                const std::string& messages) {
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    for (int signal_number : start.ignored)
        ::signal(signal_number, SIG_IGN);
    if (start.file_size_limit != 0) {
        const rlimit limit{start.file_size_limit, start.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (start.named_temporary)
        ::setenv("PELORIN_TEST_NAMED_TEMPORARY_FILES", "1", 1);
    ::execl(PELORIN_PROGRAM, PELORIN_PROGRAM, "process", input.c_str(), output.c_str(), "--tail",
            "3600", "-q", static_cast<char*>(nullptr));
    ::_exit(127);
}

// True once `pid` holds a file open in `folder` other than `existing` (the
// old output, which it opens for a moment to see that it is audio): its
// temporary output, named or not.
bool writes_into(pid_t pid, const std::string& folder, const std::string& existing) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* list = ::opendir(fds.c_str());
    if (list == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(list)) {
        char target[4096];
        const std::string link = fds + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string open_file(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (open_file.rfind(folder + "/", 0) == 0 && open_file != existing)
            found = true;
    }
    ::closedir(list);
    return found;
}

// Waits for `pid` to end, at most `seconds`; kills it when the time is up.
// Returns the wait status, or -1 when it had to be killed.
int wait_for(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(1000);
    }
    return status;
}

std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string describe(int status) {
    if (status == -1)
        return "still running when the time was up";
    if (WIFSIGNALED(status))
        return std::string("ended by signal ") + ::strsignal(WTERMSIG(status));
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

TEST(Signals, AJobEndedByASignalLeavesItsFolderAsItWas) {
    TestFolder inputs;
    const std::string input = inputs.file("in.wav");
    ASSERT_TRUE(test::write_sound_file(input, test::test_signal(4800, 1, 48000), 1, 48000));
    struct Case {
        const char* what;
        int signal_number; // sent once the job writes; 0: none (the limit ends it)
        Start start;
        int ends_by; // the signal the job must end by; 0: exit status 1
    };
    const Case cases[] = {
        {"SIGINT", SIGINT, {}, SIGINT},
        {"SIGTERM", SIGTERM, {}, SIGTERM},
        {"SIGHUP", SIGHUP, {}, SIGHUP},
        {"SIGQUIT", SIGQUIT, {}, SIGQUIT},
        {"SIGALRM", SIGALRM, {}, SIGALRM},
        {"SIGUSR1", SIGUSR1, {}, SIGUSR1},
        {"SIGUSR2", SIGUSR2, {}, SIGUSR2},
        {"SIGXCPU", SIGXCPU, {}, SIGXCPU},
        {"SIGXFSZ", SIGXFSZ, {}, SIGXFSZ},
        {"SIGPIPE", SIGPIPE, {}, SIGPIPE},
        {"SIGKILL", SIGKILL, {}, SIGKILL},
        {"a file-size limit (ulimit -f)", 0, {{}, 1 << 20, false}, SIGXFSZ},
        {"a file-size limit with SIGXFSZ ignored: a write error",
         0,
         {{SIGXFSZ}, 1 << 20, false},
         0},
        // Where the file system has no unnamed files: a hidden name, removed
        // on every signal that can be caught.
        {"SIGTERM, named temporary file", SIGTERM, {{}, 0, true}, SIGTERM},
        {"SIGUSR1, named temporary file", SIGUSR1, {{}, 0, true}, SIGUSR1},
        {"SIGALRM, named temporary file", SIGALRM, {{}, 0, true}, SIGALRM},
        {"SIGPIPE, named temporary file", SIGPIPE, {{}, 0, true}, SIGPIPE},
        {"a file-size limit, named temporary file", 0, {{}, 1 << 20, true}, SIGXFSZ},
        // Ignored when started so: a hang-up (nohup) or SIGPIPE then does
        // nothing, and the SIGTERM after it ends the job.
        {"SIGHUP under nohup, then SIGTERM", SIGHUP, {{SIGHUP}, 0, false}, SIGTERM},
        {"SIGPIPE ignored, then SIGTERM", SIGPIPE, {{SIGPIPE}, 0, false}, SIGTERM},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        const std::string output = folder.file("out.wav");
        // An earlier output, which the job replaces only if it completes.
        ASSERT_TRUE(test::write_sound_file(output, test::test_signal(100, 1, 8000), 1, 8000));
        const std::string old_output = content(output);
        const std::string messages = inputs.file("messages.txt");
        const pid_t child = start_job(input, output, c.start, messages);
        ASSERT_GT(child, 0);
        if (c.signal_number != 0) {
            // Once its output is open in the folder, the job is writing.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            siginfo_t ended{};
            while (!writes_into(child, folder.path().string(), output) &&
                   std::chrono::steady_clock::now() < deadline &&
                   ::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   ended.si_pid == 0)
                ::usleep(500);
            if (!writes_into(child, folder.path().string(), output)) {
                const int status = wait_for(child, 1.0);
                ADD_FAILURE() << c.what << ": the job never wrote its output; it "
                              << describe(status) << ": " << content(messages);
                continue;
            }
            ::kill(child, c.signal_number);
            if (c.ends_by != c.signal_number) {
                // Under nohup: the hang-up was ignored, so the next signal
                // is the one that ends the job.
                ::kill(child, c.ends_by);
            }
        }
        const int status = wait_for(child, 60.0);
        if (c.ends_by != 0) {
            EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == c.ends_by)
                << c.what << ": " << describe(status);
        } else {
            EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1)
                << c.what << ": " << describe(status);
        }
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.wav"}) << c.what;
        EXPECT_EQ(content(output), old_output) << c.what;
    }
}

} // namespace
} // namespace pelorin::cli
