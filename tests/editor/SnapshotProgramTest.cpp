// The pelorin_snapshot program: writes the demo tree as a PNG of the scaled
// size, and fails with its exit codes on bad input.
#include "editor/demo/FN_Demo_Registry.h"

#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

int run(std::vector<std::string> args) {
    args.insert(args.begin(), PELORIN_SNAPSHOT_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SnapshotProgram, WritesTheDemoAtTheScale) {
    const std::string out = ::testing::TempDir() + "/pelorin_snapshot_program.png";
    ASSERT_EQ(run({"--scale", "1.5", out}), 0);
    cairo_surface_t* png = cairo_image_surface_create_from_png(out.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // The demo root is 420 x 300 points.
    EXPECT_EQ(cairo_image_surface_get_width(png), 630);
    EXPECT_EQ(cairo_image_surface_get_height(png), 450);
    cairo_surface_destroy(png);
    std::remove(out.c_str());
}

TEST(SnapshotProgram, ExitCodesForBadInput) {
    const std::string out = ::testing::TempDir() + "/pelorin_snapshot_bad.png";
    struct Row {
        std::vector<std::string> args;
        int code;
    };
    const Row rows[] = {
        {{}, 2},
        {{"--scale", "0", out}, 2},
        {{"--scale", "x", out}, 2},
        {{"--frobnicate", out}, 2},
        {{out, out}, 2},
        {{"--layout", "NoSuchLayout", out}, 1},
        {{"/nonexistent-dir/out.png"}, 1},
        {{"--help"}, 0},
    };
    for (const Row& r : rows) {
        std::string joined;
        for (const auto& a : r.args)
            joined += a + " ";
        EXPECT_EQ(run(r.args), r.code) << joined;
    }
    std::remove(out.c_str());
}

} // namespace
