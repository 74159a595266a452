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

// After GoogleTest: Xlib defines macros (None, Bool) that clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// The strings as posix_spawn takes them: pointers into them (which live
// as long as the strings), ended by a null pointer.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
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
        std::vector<char*> argv = c_strings(args), envp = c_strings(env_strings);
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
    std::vector<char*> argv = c_strings(args), envp = c_strings(env);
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

// The test's own look at the windows of another process: a window may
// vanish while it looks (errors are counted, never fatal).
class XLook {
  public:
    explicit XLook(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        previous_ = XSetErrorHandler(&XLook::count);
    }
    ~XLook() {
        if (d_)
            XCloseDisplay(d_);
        XSetErrorHandler(previous_);
    }
    XLook(const XLook&) = delete;
    XLook& operator=(const XLook&) = delete;
    Display* display() const { return d_; }

    // A property's bytes (8-bit formats) or longs (32-bit), and its type.
    bool property(Window w, const char* name, Atom* type, std::vector<unsigned long>* longs,
                  std::string* bytes) {
        Atom t = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(d_, w, XInternAtom(d_, name, False), 0, 4096, False,
                                              AnyPropertyType, &t, &format, &count, &after, &data);
        XSync(d_, False);
        if (status != Success || t == 0) {
            if (data)
                XFree(data);
            return false;
        }
        *type = t;
        if (format == 8 && bytes)
            bytes->assign(reinterpret_cast<char*>(data), count);
        if (format == 32 && longs) {
            longs->assign(reinterpret_cast<unsigned long*>(data),
                          reinterpret_cast<unsigned long*>(data) + count);
        }
        XFree(data);
        return true;
    }
    std::string text(Window w, const char* name) {
        Atom type = 0;
        std::string bytes;
        return property(w, name, &type, nullptr, &bytes) ? bytes : std::string();
    }
    std::vector<unsigned long> longs(Window w, const char* name) {
        Atom type = 0;
        std::vector<unsigned long> v;
        property(w, name, &type, &v, nullptr);
        return v;
    }
    Atom atom(const char* name) { return XInternAtom(d_, name, False); }

    // The viewable window of process `pid` named `name`, anywhere in the
    // tree (inside a window manager's frame too); 0 when there is none.
    Window find(long pid, const std::string& name) {
        return find_in(DefaultRootWindow(d_), pid, name);
    }
    // The window's rect on the root, in pixels; with `frame`, that of the
    // root's child holding it (a window manager's frame).
    bool rect(Window w, bool frame, int* x, int* y, int* width, int* height) {
        if (frame)
            for (Window p = parent(w); p && p != DefaultRootWindow(d_); p = parent(w))
                w = p;
        XWindowAttributes a{};
        Window child = 0;
        if (!XGetWindowAttributes(d_, w, &a) ||
            !XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, x, y, &child))
            return false;
        *width = a.width;
        *height = a.height;
        XSync(d_, False);
        return true;
    }
    bool viewable(Window w) {
        XWindowAttributes a{};
        const bool ok = XGetWindowAttributes(d_, w, &a) != 0;
        XSync(d_, False);
        return ok && a.map_state == IsViewable;
    }

  private:
    static int count(Display*, XErrorEvent*) {
        ++errors_;
        return 0;
    }
    Window parent(Window w) {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d_, w, &root, &up, &children, &n))
            return 0;
        if (children)
            XFree(children);
        return up;
    }
    Window find_in(Window w, long pid, const std::string& name) {
        const std::vector<unsigned long> p = longs(w, "_NET_WM_PID");
        if (p.size() == 1 && static_cast<long>(p[0]) == pid && text(w, "_NET_WM_NAME") == name &&
            viewable(w))
            return w;
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d_, w, &root, &up, &children, &n))
            return 0;
        std::vector<Window> list(children, children + n);
        if (children)
            XFree(children);
        for (Window c : list)
            if (Window found = find_in(c, pid, name))
                return found;
        return 0;
    }
    static inline int errors_ = 0;
    Display* d_;
    XErrorHandler previous_ = nullptr;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool on(const Rect& screen) const {
        return x >= screen.x && y >= screen.y && x + w <= screen.x + screen.w &&
               y + h <= screen.y + screen.h;
    }
    bool meets(const Rect& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};

// A running `pelorin editor` with its standard error read.
class EditorProcess {
  public:
    EditorProcess(const XvfbServer& xvfb, const fs::path& config, std::vector<std::string> extra) {
        int err_pipe[2];
        if (pipe(err_pipe) != 0)
            return;
        std::vector<std::string> args = {PELORIN_PROGRAM, "editor"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> env =
            environment({{"DISPLAY", xvfb.display()}, {"XDG_CONFIG_HOME", config.string()}});
        std::vector<char*> argv = c_strings(args), envp = c_strings(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(err_pipe[1]);
        err_ = std::make_unique<Reader>(err_pipe[0]);
        err_fd_ = err_pipe[0];
    }
    ~EditorProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (err_fd_ >= 0)
            close(err_fd_);
    }
    pid_t pid() const { return pid_; }
    Reader& err() { return *err_; }
    // Waits (up to 10 s) for the process to end; its exit status or -1.
    int wait_exit() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int err_fd_ = -1;
    bool exited_ = false;
    std::unique_ptr<Reader> err_;
};

template <class F> bool eventually(F done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Every property a desktop reads off a top-level window.
void expect_identity(XLook& x, Window w, long pid, const std::string& name, const char* type) {
    SCOPED_TRACE(name);
    EXPECT_EQ(x.text(w, "WM_NAME"), name);
    Atom t = 0;
    std::string utf8;
    ASSERT_TRUE(x.property(w, "_NET_WM_NAME", &t, nullptr, &utf8));
    EXPECT_EQ(t, x.atom("UTF8_STRING"));
    EXPECT_EQ(utf8, name);
    EXPECT_EQ(x.text(w, "WM_CLASS"), std::string("pelorin\0Pelorin\0", 16));
    EXPECT_EQ(x.longs(w, "_NET_WM_PID"),
              std::vector<unsigned long>{static_cast<unsigned long>(pid)});
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(x.text(w, "WM_CLIENT_MACHINE"), std::string(host));
    const std::vector<unsigned long> protocols = x.longs(w, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), x.atom("WM_DELETE_WINDOW")),
              protocols.end());
    EXPECT_EQ(x.longs(w, "_NET_WM_WINDOW_TYPE"), std::vector<unsigned long>{x.atom(type)});
}

// Sends a window manager's close request.
void request_close(XLook& x, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = x.atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(x.atom("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.display(), w, False, NoEventMask, &e);
    XSync(x.display(), False);
}

// The standalone editor and its dialogs as a desktop sees them, on a
// 1366 x 768 screen (under openbox when PELORIN_TEST_WM asks): names,
// class, process, kind, size hints; the window whole on the screen at
// scales 1 and 1.5, and scale 2 (1680 pixels wide) refused for 1.5 with a
// word on standard error; the preferences beside the editor and the colour
// panel beside the preferences, both transient for the editor, both closed
// by Escape or a close request; the editor's close request ends the program.
TEST_F(EditorCommand, WindowsCarryWhatADesktopNeedsAndOpenOnTheScreen) {
    if (!XvfbServer::installed("Xvfb") || !XvfbServer::installed("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    XvfbServer xvfb("1366x768x24");
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    if (XvfbServer::windowManagerRequested()) {
        ASSERT_TRUE(xvfb.startWindowManager()) << xvfb.wmError();
    }
    const bool managed = xvfb.hasWindowManager();
    XLook x(xvfb.display());
    ASSERT_NE(x.display(), nullptr);
    const Rect screen{0, 0, 1366, 768};
    struct Case {
        const char* scale;
        double shown;
        bool refused;
    };
    for (const Case c : {Case{"1", 1, false}, Case{"1.5", 1.5, false}, Case{"2", 1.5, true}}) {
        SCOPED_TRACE(std::string("scale ") + c.scale);
        EditorProcess editor(xvfb, folder_, {"--scale", c.scale});
        ASSERT_GT(editor.pid(), 0);
        ASSERT_TRUE(editor.err().wait_for("the editor is open", 20)) << editor.err().text;
        EXPECT_EQ(editor.err().text.find("does not fit") != std::string::npos, c.refused)
            << editor.err().text;
        if (c.refused) {
            EXPECT_NE(editor.err().text.find("opens at scale 1.5"), std::string::npos)
                << editor.err().text;
        }
        Window w = 0;
        ASSERT_TRUE(eventually([&] { return (w = x.find(editor.pid(), "Pelorin")) != 0; }))
            << "no window of the editor's process named Pelorin";
        expect_identity(x, w, editor.pid(), "Pelorin", "_NET_WM_WINDOW_TYPE_NORMAL");
        // One size: 840 x 440 points at the scale shown.
        const long width = std::lround(840 * c.shown), height = std::lround(440 * c.shown);
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(x.display(), w, &hints, &supplied));
        EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
        EXPECT_EQ(hints.min_width, width);
        EXPECT_EQ(hints.max_width, width);
        EXPECT_EQ(hints.min_height, height);
        EXPECT_EQ(hints.max_height, height);
        Rect r, frame;
        ASSERT_TRUE(x.rect(w, false, &r.x, &r.y, &r.w, &r.h));
        EXPECT_EQ(r.w, width);
        EXPECT_EQ(r.h, height);
        EXPECT_TRUE(r.on(screen)) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        ASSERT_TRUE(x.rect(w, true, &frame.x, &frame.y, &frame.w, &frame.h));
        EXPECT_TRUE(frame.on(screen))
            << "with its frame " << frame.x << "," << frame.y << " " << frame.w << "x" << frame.h;
        if (c.shown != 1) {
            request_close(x, w);
            EXPECT_EQ(editor.wait_exit(), 0) << "the close request ends the program";
            continue;
        }

        // The preferences: a click on the title (10, 10, 820, 24 in window
        // points from the top left).
        ASSERT_EQ(xvfb.run({"xdotool", "mousemove", "--sync", std::to_string(r.x + 420),
                            std::to_string(r.y + 22), "click", "1"}),
                  0);
        Window prefs = 0;
        ASSERT_TRUE(eventually([&] {
            return (prefs = x.find(editor.pid(), "Pelorin Preferences"));
        })) << "the preferences never showed";
        expect_identity(x, prefs, editor.pid(), "Pelorin Preferences",
                        "_NET_WM_WINDOW_TYPE_DIALOG");
        Window owner = 0;
        EXPECT_TRUE(XGetTransientForHint(x.display(), prefs, &owner));
        EXPECT_EQ(owner, w);
        Rect p;
        ASSERT_TRUE(x.rect(prefs, false, &p.x, &p.y, &p.w, &p.h));
        EXPECT_TRUE(p.on(screen));
        EXPECT_FALSE(p.meets(r)) << "the preferences cover the editor";
        // Beside it: within a title bar's height and a small gap of an edge.
        const int slack = managed ? 60 : 16;
        const bool beside =
            std::abs(p.x - (r.x + r.w)) <= slack || std::abs(r.x - (p.x + p.w)) <= slack ||
            std::abs(p.y - (r.y + r.h)) <= slack || std::abs(r.y - (p.y + p.h)) <= slack;
        EXPECT_TRUE(beside) << p.x << "," << p.y << " " << p.w << "x" << p.h;

        // The colour panel: a click on the info well (200, 92, 84, 28 in
        // the 300 x 132 window, y up).
        ASSERT_EQ(xvfb.run({"xdotool", "mousemove", "--sync", std::to_string(p.x + 242),
                            std::to_string(p.y + 132 - 92 - 14), "click", "1"}),
                  0);
        Window colours = 0;
        ASSERT_TRUE(eventually([&] { return (colours = x.find(editor.pid(), "Colours")); }))
            << "the colour panel never showed";
        expect_identity(x, colours, editor.pid(), "Colours", "_NET_WM_WINDOW_TYPE_DIALOG");
        owner = 0;
        EXPECT_TRUE(XGetTransientForHint(x.display(), colours, &owner));
        EXPECT_EQ(owner, w) << "a dialog belongs to the editor's window";
        Rect k;
        ASSERT_TRUE(x.rect(colours, false, &k.x, &k.y, &k.w, &k.h));
        EXPECT_TRUE(k.on(screen));
        EXPECT_FALSE(k.meets(p)) << "the colour panel lies over (or under) the preferences";

        // Escape closes the colour panel (it has the keyboard), a close
        // request the preferences.
        ASSERT_EQ(xvfb.run({"xdotool", "key", "Escape"}), 0);
        EXPECT_TRUE(eventually([&] { return !x.viewable(colours); })) << "Escape";
        request_close(x, prefs);
        EXPECT_TRUE(eventually([&] { return !x.viewable(prefs); })) << "close request";
        EXPECT_TRUE(x.viewable(w));
        request_close(x, w);
        EXPECT_EQ(editor.wait_exit(), 0);
    }
}

} // namespace
