// The pelorin_snapshot program: writes the demo tree as a PNG of the scaled
// size, and fails with its exit codes on bad input.
#include "editor/demo/FN_Demo_Registry.h"

#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Un-premultiplied R, G, B of a pixel at a point (y up) of a PNG at a scale.
std::vector<double> png_pixel(cairo_surface_t* png, double x, double y, double scale) {
    const int px = static_cast<int>(x * scale);
    const int py = cairo_image_surface_get_height(png) - 1 - static_cast<int>(y * scale);
    const unsigned char* d = cairo_image_surface_get_data(png);
    std::uint32_t v;
    std::memcpy(&v, d + py * cairo_image_surface_get_stride(png) + px * 4, 4);
    const double a = ((v >> 24) & 0xFF) / 255.0;
    if (a == 0)
        return {0, 0, 0};
    return {((v >> 16) & 0xFF) / 255.0 / a, ((v >> 8) & 0xFF) / 255.0 / a, (v & 0xFF) / 255.0 / a};
}

// The gallery of widgets renders through the widget registry. Its knob
// (frame (280, 210, 160, 160), range -80..0 at -60) has its origin at
// (360, 290) and radius 160/2 - 5 - 12 = 63; its dot sits at
// 225° - (20 / 80) 270° = 157.5°. The selected readout "Forward Vibrato
// Rate" (box at (10, 160), readout at (15, 146) in it) has green caps.
TEST(SnapshotProgram, WritesTheWidgetGalleryWithTheKnobsDotAtItsAngle) {
    const std::string out = ::testing::TempDir() + "/pelorin_snapshot_gallery.png";
    const double scale = 2;
    ASSERT_EQ(run({"--scale", "2", "--layout", "FN_Widget_Gallery", out}), 0);
    cairo_surface_t* png = cairo_image_surface_create_from_png(out.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 1280);
    EXPECT_EQ(cairo_image_surface_get_height(png), 840);
    const double theta = 157.5 * M_PI / 180;
    const double x = 360 + 63 * std::cos(theta), y = 290 + 63 * std::sin(theta);
    // The dot's fill (0.25, 0.25, 0.95) under the knob's shine: white 0.99
    // at alpha 0.3333 s, s = 1 - 4 |t - 0.5|^0.75 (at least 0), t the dot's
    // projection on the axis from (289, 215) to (431, 361).
    const double ax = 431 - 289, ay = 361 - 215;
    const double t = ((x - 289) * ax + (y - 215) * ay) / (ax * ax + ay * ay);
    const double alpha = 0.3333 * std::max(0.0, 1 - 4 * std::pow(std::fabs(t - 0.5), 0.75));
    const auto dot = png_pixel(png, x, y, scale);
    EXPECT_NEAR(dot[0], 0.25 * (1 - alpha) + 0.99 * alpha, 0.02);
    EXPECT_NEAR(dot[2], 0.95 * (1 - alpha) + 0.99 * alpha, 0.02);
    // Straight up there is no dot: the grey of the knob's cap.
    const auto top = png_pixel(png, 360, 290 + 63, scale);
    EXPECT_LT(std::fabs(top[2] - top[0]), 0.05);
    // Just inside the left cap of the selected readout: green; of the
    // unselected one below it: grey.
    const auto green = png_pixel(png, 25 + 4.5, 306 + 7.5, scale);
    EXPECT_GT(green[1], green[0] + 0.3);
    const auto grey = png_pixel(png, 25 + 4.5, 262 + 7.5, scale);
    EXPECT_LT(std::fabs(grey[1] - grey[0]), 0.03);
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
