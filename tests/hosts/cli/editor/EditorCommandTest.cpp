// `pelorin editor` run as a user runs it: the layout it prints, the picture
// it writes, its errors, and, under a private Xvfb driven by xdotool, the
// parameter changes a drag in the window makes.
#include "tests/platform/AppKit/XvfbServer.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

// Environment of the child: the caller's, with these entries replaced or
// (empty value) removed, and private preferences.
std::vector<std::string> environment(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string key = entry.substr(0, entry.find('='));
        if (changes.count(key) == 0)
            env.push_back(entry);
    }
    for (const auto& [key, value] : changes)
        if (!value.empty())
            env.push_back(key + "=" + value);
    return env;
}

class EditorCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("pelorin-editor-cli-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs the program to its end with standard output and error captured.
    Result run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        env.emplace("XDG_CONFIG_HOME", folder_.string());
        env.emplace("DISPLAY", "");
        args.insert(args.begin(), {PELORIN_PROGRAM, "editor"});
        const std::string out_path = (folder_ / "out.txt").string();
        const std::string err_path = (folder_ / "err.txt").string();
        std::vector<std::string> env_strings = environment(env);
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_strings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        Result r;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        std::ifstream o(out_path), e(err_path);
        r.out.assign(std::istreambuf_iterator<char>(o), {});
        r.err.assign(std::istreambuf_iterator<char>(e), {});
        return r;
    }

    fs::path folder_;
};

struct Control {
    std::string field, klass;
    double x, y, w, h;
    bool hidden;
};

std::map<std::string, Control> controls_of(const std::string& text, double* width, double* height) {
    const nlohmann::json doc = nlohmann::json::parse(text);
    *width = doc["size"][0];
    *height = doc["size"][1];
    std::map<std::string, Control> controls;
    for (const auto& c : doc["controls"])
        controls[c["field"]] = Control{c["field"],    c["class"],    c["frame"][0], c["frame"][1],
                                       c["frame"][2], c["frame"][3], c["hidden"]};
    return controls;
}

bool inside(const Control& inner, const Control& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

bool overlap(const Control& a, const Control& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST_F(EditorCommand, LayoutListsEveryControlInsideItsGroupAndNoneOverlap) {
    const Result r = run({"--layout"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The engine's Cocoa view property named the bundle the build made.
    EXPECT_EQ(nlohmann::json::parse(r.out)["bundle"], PELORIN_EDITOR_BUNDLE);
    double width = 0, height = 0;
    const std::map<std::string, Control> c = controls_of(r.out, &width, &height);
    // Every field of the main view, with its class.
    const std::map<std::string, std::string> expected = {
        {"_main_title", "FN_Pelorin_Button_View"},
        {"_knob", "FN_Pelorin_Big_Knob_View"},
        {"_tap_point_menu", "FN_Pelorin_Menu_View"},
        {"_effect_type_menu", "FN_Pelorin_Menu_View"},
        {"_hidden_tap_point_menu_button", "NSPopUpButton"},
        {"_hidden_effect_type_menu_button", "NSPopUpButton"},
        {"_tap_point_label", "FN_Pelorin_Label_View"},
        {"_effect_type_label", "FN_Pelorin_Label_View"},
        {"_vibrato_parameter_label", "FN_Pelorin_Label_View"},
        {"_effect_parameter_label", "FN_Pelorin_Label_View"},
        {"_vibrato_forward_label", "FN_Pelorin_Label_View"},
        {"_vibrato_feedback_label", "FN_Pelorin_Label_View"},
        {"_output_dry_level_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_output_wet_level_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_effect_width_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_effect_rate_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_feedback_level_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_one_rate_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_one_delay_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_one_depth_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_two_rate_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_two_delay_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_two_depth_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_one_fm_mod_frequency_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_two_fm_mod_frequency_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_one_fm_mod_index_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_two_fm_mod_index_parameter", "FN_Pelorin_Parameter_Control_View"},
        {"_vibrato_one_oscillator_response_view", "FN_FM_Oscillator_Response_View"},
        {"_vibrato_two_oscillator_response_view", "FN_FM_Oscillator_Response_View"},
        {"_vibrato_box", "FN_Pelorin_Box"},
        {"_effect_box", "FN_Pelorin_Box"},
        {"_mix_box", "FN_Pelorin_Box"},
    };
    for (const auto& [field, klass] : expected) {
        ASSERT_EQ(c.count(field), 1u) << field;
        EXPECT_EQ(c.at(field).klass, klass) << field;
        EXPECT_EQ(c.at(field).hidden, field.find("_hidden_") == 0) << field;
    }
    const Control window{"", "", 0, 0, width, height, false};
    const std::set<std::string> boxes = {"_vibrato_box", "_effect_box", "_mix_box"};
    // Each box's members, by the group they belong to.
    const std::map<std::string, std::vector<std::string>> groups = {
        {"_mix_box",
         {"_output_dry_level_parameter", "_output_wet_level_parameter", "_feedback_level_parameter",
          "_tap_point_menu", "_tap_point_label"}},
        {"_vibrato_box",
         {"_vibrato_parameter_label", "_vibrato_forward_label", "_vibrato_feedback_label",
          "_vibrato_one_rate_parameter", "_vibrato_two_fm_mod_index_parameter",
          "_vibrato_one_oscillator_response_view", "_vibrato_two_oscillator_response_view"}},
        {"_effect_box",
         {"_effect_parameter_label", "_effect_type_label", "_effect_type_menu",
          "_effect_width_parameter", "_effect_rate_parameter"}},
    };
    for (const auto& [box, members] : groups) {
        for (const std::string& m : members) {
            EXPECT_TRUE(inside(c.at(m), c.at(box))) << m << " in " << box;
        }
    }
    double knob_area = c.at("_knob").w * c.at("_knob").h;
    for (const auto& [fa, a] : c) {
        EXPECT_TRUE(inside(a, window)) << fa;
        if (a.hidden || boxes.count(fa))
            continue;
        if (a.klass == "FN_Pelorin_Parameter_Control_View") {
            EXPECT_GE(a.h, 30) << fa << ": room for a name and a value at 9 pt";
        }
        if (fa != "_knob") {
            EXPECT_LT(a.w * a.h, knob_area) << fa << ": the knob is the largest control";
        }
        for (const auto& [fb, b] : c) {
            if (fa < fb && !b.hidden && !boxes.count(fb)) {
                EXPECT_FALSE(overlap(a, b)) << fa << " and " << fb;
            }
        }
    }
    // The boxes do not overlap one another.
    EXPECT_FALSE(overlap(c.at("_mix_box"), c.at("_vibrato_box")));
    EXPECT_FALSE(overlap(c.at("_vibrato_box"), c.at("_effect_box")));
    EXPECT_FALSE(overlap(c.at("_mix_box"), c.at("_effect_box")));
}

std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    auto be32 = [&](int at) {
        return (std::uint32_t(header[at]) << 24) | (std::uint32_t(header[at + 1]) << 16) |
               (std::uint32_t(header[at + 2]) << 8) | std::uint32_t(header[at + 3]);
    };
    if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G')
        return {0, 0};
    return {be32(16), be32(20)};
}

TEST_F(EditorCommand, SnapshotsAtEachScaleAndTheirErrors) {
    // (scale, width, height): the layout's 840 x 440 points times the scale.
    const std::tuple<std::string, std::uint32_t, std::uint32_t> scales[] = {
        {"1", 840, 440}, {"1.5", 1260, 660}, {"2", 1680, 880}};
    for (const auto& [scale, w, h] : scales) {
        const fs::path png = folder_ / ("editor-" + scale + ".png");
        const Result r =
            run({"--scale", scale, "--snapshot", png.string(), "--set", "effect_type=Chopper"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(png_size(png), std::make_pair(w, h)) << scale;
    }
    struct Bad {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Bad bad[] = {
        {{"--scale", "3"}, 2, "bad scale '3'"},
        {{"--scale"}, 2, "--scale needs a value"},
        {{"--frobnicate"}, 2, "unknown option '--frobnicate'"},
        {{"--set", "no_such_parameter=1", "--layout"}, 2, "no_such_parameter"},
        {{"--snapshot", (folder_ / "missing" / "x.png").string()}, 1, "x.png"},
        {{}, 1, "cannot open the X display"},
        {{"--print-changes"}, 1, "cannot open the X display"},
    };
    for (const Bad& b : bad) {
        const Result r = run(b.args);
        EXPECT_EQ(r.status, b.status) << b.message << ": " << r.err;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--scale", "--snapshot", "--set", "--print-changes", "--layout"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Note values in --set, with the tempo from --bpm (before or after them):
// the editor shows what the same values set in Hz and ms show.
TEST_F(EditorCommand, NoteValuesFollowTheTempoOfBpm) {
    // At 96 BPM a beat lasts 60 / 96 s: an eighth note (half a beat) gives
    // one cycle per 0.3125 s, 3.2 Hz; 3/16 (0.75 beats) lasts 468.75 ms.
    const fs::path notes = folder_ / "notes.png", numbers = folder_ / "numbers.png",
                   wrong = folder_ / "wrong.png";
    Result r = run({"--snapshot", notes.string(), "--set", "effect_rate=1/8", "--set",
                    "feedback_vibrato_delay=3/16", "--bpm", "96"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"--snapshot", numbers.string(), "--set", "effect_rate=3.2", "--set",
             "feedback_vibrato_delay=468.75"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file_bytes(notes), file_bytes(numbers));
    // The same notes at 120 BPM (4 Hz, 375 ms) look different.
    r = run({"--bpm=120", "--snapshot", wrong.string(), "--set", "effect_rate=1/8", "--set",
             "feedback_vibrato_delay=3/16"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(file_bytes(wrong), file_bytes(numbers));

    struct Bad {
        std::vector<std::string> args;
        std::string message;
    };
    const Bad bad[] = {
        {{"--set", "effect_rate=1/8", "--layout"}, "give the tempo with --bpm"},
        {{"--bpm", "0", "--layout"}, "expected a tempo from 1 to 1000"},
        {{"--bpm", "fast", "--set", "effect_rate=1/8", "--layout"}, "--bpm \"fast\""},
        {{"--bpm"}, "--bpm needs a value"},
        // A note value for a parameter that takes none.
        {{"--bpm", "120", "--set", "feedback_level=1/8", "--layout"}, "feedback_level"},
        // 1/32 at 1000 BPM is 33.3 Hz, beyond the effect rate's 20 Hz.
        {{"--bpm", "1000", "--set", "effect_rate=1/32", "--layout"}, "effect_rate"},
    };
    for (const Bad& b : bad) {
        r = run(b.args);
        EXPECT_EQ(r.status, 2) << b.message << ": " << r.err;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }
    const Result help = run({"--help"});
    EXPECT_NE(help.out.find("--bpm N"), std::string::npos) << help.out;
}

TEST_F(EditorCommand, AMissingEditorBundleIsAClearError) {
    fs::create_directories(folder_ / "empty.lv2");
    const Result r = run({"--layout"}, {{"PELORIN_BUNDLE_DIR", (folder_ / "empty.lv2").string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("names no editor bundle"), std::string::npos) << r.err;
    // A bundle whose layout is gone: the factory logs and makes no view.
    const fs::path lv2 = folder_ / "broken.lv2";
    fs::create_directories(lv2 / "FNPelorinViewFactory.bundle" / "Resources");
    fs::copy_file(fs::path(PELORIN_EDITOR_BUNDLE) / "FNPelorinViewFactory.so",
                  lv2 / "FNPelorinViewFactory.bundle" / "FNPelorinViewFactory.so");
    const Result broken = run({"--layout"}, {{"PELORIN_BUNDLE_DIR", lv2.string()}});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("Pelorin: Unable to load nib for view."), std::string::npos)
        << broken.err;
    EXPECT_NE(broken.err.find("made no view"), std::string::npos) << broken.err;
}

// The last line printed for parameter id, within the time limit.
class Reader {
  public:
    explicit Reader(int fd) : fd_(fd) {}
    bool wait_for(const std::string& needle, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (text.find(needle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return text.find(needle) != std::string::npos;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    std::string text;

  private:
    int fd_;
};

TEST_F(EditorCommand, PrintChangesShowsTheValueADragSets) {
    if (!XvfbServer::installed("Xvfb") || !XvfbServer::installed("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    XvfbServer xvfb("1024x768x24");
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    int out_pipe[2], err_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    ASSERT_EQ(pipe(err_pipe), 0);
    std::vector<std::string> args = {PELORIN_PROGRAM, "editor", "--print-changes", "--scale", "1"};
    std::vector<std::string> env =
        environment({{"DISPLAY", xvfb.display()}, {"XDG_CONFIG_HOME", folder_.string()}});
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    Reader out(out_pipe[0]), err(err_pipe[0]);
    const bool opened = err.wait_for("the editor is open", 20);
    if (opened) {
        // The 840 x 440 window is centred on the 1024 x 768 screen: its top
        // left lies at root ((1024 - 840) / 2, (768 - 440) / 2) = (92, 164).
        // The dry level readout's top left is at (20, 248) in the window
        // (see --layout), so its middle is at root (92 + 120, 164 + 266) =
        // (212, 430).
        // A drag of 10 points upwards over -80 to 0 (linear) raises the
        // value by 80 × 0.005 × 10 = 4: from the engine's -80 dB to -76 dB.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(
            xvfb.run({"xdotool", "mousemove", "--sync", "212", "430", "mousedown", "1", "mousemove",
                      "--sync", "212", "425", "mousemove", "--sync", "212", "420", "mouseup", "1"}),
            0);
        EXPECT_TRUE(out.wait_for("0 Dry Mix Level -76\n", 10)) << out.text;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out_pipe[0]);
    close(err_pipe[0]);
    ASSERT_TRUE(opened) << err.text;
    // Every printed line is "ID NAME VALUE" of the dry level: the press only
    // selected the readout, and the drag changed nothing else.
    std::size_t start = 0;
    while (start < out.text.size()) {
        const std::size_t end = out.text.find('\n', start);
        const std::string line = out.text.substr(start, end - start);
        EXPECT_EQ(line.rfind("0 Dry Mix Level -", 0), 0u) << line;
        start = end == std::string::npos ? out.text.size() : end + 1;
    }
}

} // namespace
