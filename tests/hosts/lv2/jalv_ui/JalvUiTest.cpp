// The editor's LV2 UI in jalv.gtk3, embedded by suil in jalv's GTK window,
// on a private Xvfb and a private JACK server with the dummy backend (names
// and display numbers of this process only, so parallel runs never meet):
//
// - each plugin loads with its UI, which appears inside jalv's window;
// - a drag of the "Dry Level" readout with xdotool reaches the plugin's
//   port: with the wet signal muted, the plugin's output is its input times
//   the dry gain, so the gain recorded from JACK gives the port's value,
//   which must be the one the readout's drag formula gives;
// - a preset chosen in jalv's menu moves every control: the embedded
//   editor's pixels equal `pelorin editor --snapshot` of the preset's values;
// - a rate synced to a note shows, in the editor, the rate the plugin
//   reports in use.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "tests/hosts/lv2/support/VanishingWindows.h"
#include "tests/hosts/lv2/support/WindowSearch.h"
#include "tests/platform/AppKit/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPrograms[] = {"Xvfb",      "xdotool",      "jalv.gtk3",          "jackd",
                                     "jack_wait", "jack_connect", "jack_simple_client", "jack_rec",
                                     "stdbuf"};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits up to `limit` for done().
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The environment every child gets: a home and configuration of the test's
// own (no user presets, the editor's default preferences), the build tree's
// bundle, the private JACK server.
class Environment {
  public:
    Environment() {
        char pattern[] = "/tmp/pelorin_jalv_ui_XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            folder_ = pattern;
    }
    ~Environment() {
        std::error_code ignored;
        if (!folder_.empty())
            fs::remove_all(folder_, ignored);
    }
    const fs::path& folder() const { return folder_; }
    std::string jack_server() const { return "pelorin_ui_" + std::to_string(getpid()); }
    void apply() const {
        fs::create_directories(folder_ / "home");
        fs::create_directories(folder_ / "config");
        setenv("HOME", (folder_ / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        setenv("LV2_PATH", (std::string(PELORIN_LV2_BUILD_DIR) + ":/usr/lib/lv2").c_str(), 1);
        setenv("JACK_DEFAULT_SERVER", jack_server().c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }

  private:
    fs::path folder_;
};

// One client of the display, started through a shell so that its output
// lands in a file; stopped with SIGTERM by its own process id.
class Child {
  public:
    Child(const XvfbServer& x, const std::string& command, const fs::path& log) {
        pid_ = x.spawn({"sh", "-c", "exec " + command + " > " + quoted(log.string()) + " 2>&1"});
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    // SIGTERM (once a second: the console jalv takes a second one to end
    // after its UI has closed), then the exit status (-1 when it did not end
    // by itself within 10 s).
    int stop() {
        if (pid_ <= 0)
            return status_;
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (i % 20 == 0)
                kill(pid_, SIGTERM);
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// The editor's layout: field name to frame (x, y from the top left, w, h) in points.
struct Frame {
    double x, y, w, h;
};

class JalvUi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        VanishingWindows::install();
        for (const char* program : kPrograms)
            if (!XvfbServer::installed(program)) {
                missing_ = program;
                return;
            }
        env_ = new Environment;
        env_->apply();
        xvfb_ = new XvfbServer("1280x1024x24");
        if (xvfb_->display().empty())
            return;
        if (XvfbServer::windowManagerRequested())
            wm_started_ = xvfb_->startWindowManager();
        jack_ = new Child(*xvfb_, "jackd -n " + env_->jack_server() + " -d dummy -r 48000 -p 256",
                          env_->folder() / "jackd.log");
        jack_ready_ = xvfb_->run({"sh", "-c", "jack_wait -w -t 20 > /dev/null 2>&1"}) == 0;
    }
    static void TearDownTestSuite() {
        delete jack_;
        jack_ = nullptr;
        delete xvfb_;
        xvfb_ = nullptr;
        delete env_;
        env_ = nullptr;
    }

    void SetUp() override {
        if (!missing_.empty())
            GTEST_SKIP() << missing_ << " is not installed (scripts/setup installs it)";
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        if (XvfbServer::windowManagerRequested()) {
            ASSERT_TRUE(wm_started_) << xvfb_->wmError();
        }
        ASSERT_TRUE(jack_ready_) << "the JACK server did not start: "
                                 << read_file(env_->folder() / "jackd.log");
        display_ = XOpenDisplay(xvfb_->display().c_str());
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        jalv_.reset();
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }

    // Which jalv: jalv.gtk3 embeds the UI in its GTK window; the console
    // jalv with -s shows it through ui:showInterface in a window of its own.
    enum class Host { Gtk, Console };

    // jalv.gtk3 hangs in gtk_init with a sanitizer runtime preloaded (the
    // modules of a sanitizer build need one), so those builds drive the UI
    // in the console jalv.
    static bool gtk_host_possible(std::string* why) {
#ifdef PELORIN_SANITIZER_PRELOAD
        *why = "jalv.gtk3 hangs in gtk_init with the sanitizer runtime preloaded; the release "
               "build runs this test";
        return false;
#else
        (void)why;
        return true;
#endif
    }
    static Host default_host() {
        std::string why;
        return gtk_host_possible(&why) ? Host::Gtk : Host::Console;
    }

    // Starts jalv with the plugin and its UI; controls are "symbol=value".
    void start_jalv(const std::string& plugin, const std::vector<std::string>& controls,
                    Host host) {
        jalv_name_ = "pelorin_" + plugin + "_" + std::to_string(getpid());
        plugin_name_ = plugin == "stereo" ? "Pelorin Stereo" : "Pelorin";
        jalv_log_ = env_->folder() / (jalv_name_ + ".log");
        std::string command = host == Host::Gtk
                                  ? "stdbuf -oL jalv.gtk3 --print-controls -x --jack-name "
                                  : "jalv -s -x -n ";
        command += jalv_name_;
        for (const std::string& c : controls)
            command += " -c " + quoted(c);
        command += " urn:pelorin:" + plugin + " < /dev/null";
#ifdef PELORIN_SANITIZER_PRELOAD
        command = "env LD_PRELOAD=" + quoted(PELORIN_SANITIZER_PRELOAD) + " " + command;
#endif
        jalv_ = std::make_unique<Child>(*xvfb_, command, jalv_log_);
    }
    std::string jalv_output() const {
        return read_file(jalv_log_);
    }
    // What jalv and the JACK server said, for a failure message.
    std::string host_logs() const {
        return "jalv:\n" + jalv_output() + "\njackd:\n" + read_file(env_->folder() / "jackd.log");
    }

    // The editor's X window, once it is viewable: embedded, the window of
    // WM_CLASS pelorin_editor; on its own, the top-level of class Pelorin
    // named after the plugin. Windows may vanish while we look.
    Window find_editor() {
        return find_viewable_window(display_, [&](Window w, const XClassHint& hint) {
            if (hint.res_name && std::strcmp(hint.res_name, "pelorin_editor") == 0)
                return true;
            return hint.res_class && std::strcmp(hint.res_class, "Pelorin") == 0 &&
                   window_name(w) == plugin_name_;
        });
    }
    // WM_NAME of a window ("" without one).
    std::string window_name(Window w) {
        char* name = nullptr;
        std::string result;
        if (XFetchName(display_, w, &name) && name != nullptr)
            result = name;
        if (name)
            XFree(name);
        return result;
    }
    Window wait_for_editor() {
        Window editor = 0;
        eventually([&] { return (editor = find_editor()) != 0 || !jalv_->running(); });
        return editor;
    }

    // The pop-up windows (override-redirect, viewable) on the root: menus.
    std::set<Window> menu_windows() {
        VanishingWindows::Scope scope(display_);
        std::set<Window> found;
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n))
            return found;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable &&
                a.override_redirect)
                found.insert(children[i]);
        }
        if (children)
            XFree(children);
        return found;
    }

    // The host's top-level window around an embedded editor: the highest
    // ancestor with a WM_CLASS (toolkits' plugs between have one too; a
    // window manager's frame above has none).
    Window host_window(Window editor) {
        VanishingWindows::Scope scope(display_);
        Window w = editor, found = 0;
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(display_, w, &root, &parent, &children, &n))
                return 0;
            if (children)
                XFree(children);
            if (parent == root || parent == 0)
                return found;
            w = parent;
            XClassHint hint{};
            if (XGetClassHint(display_, w, &hint)) {
                XFree(hint.res_name);
                XFree(hint.res_class);
                found = w;
            }
        }
    }

    // Where the window's top left corner is on the screen.
    std::pair<int, int> screen_origin(Window w) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y};
    }

    // `pelorin editor` with the arguments; its standard output.
    std::string pelorin_editor(const std::string& arguments, int* status) {
        const fs::path out = env_->folder() / "pelorin_editor.out";
        const std::string command = quoted(PELORIN_PROGRAM) + " editor " + arguments + " > " +
                                    quoted(out.string()) + " 2>&1";
        *status = xvfb_->run({"sh", "-c", command});
        return read_file(out);
    }

    std::map<std::string, Frame> layout() {
        int status = -1;
        const std::string text = pelorin_editor("--layout", &status);
        std::map<std::string, Frame> frames;
        EXPECT_EQ(status, 0) << text;
        if (status != 0)
            return frames;
        const auto json = nlohmann::json::parse(text);
        for (const auto& c : json.at("controls")) {
            const auto& f = c.at("frame");
            frames[c.at("field").get<std::string>()] = Frame{
                f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()};
        }
        return frames;
    }

    // The last value jalv printed for `symbol` ("symbol = value"), NaN
    // before any.
    double last_printed(const std::string& symbol) const {
        double value = NAN;
        std::istringstream in(jalv_output());
        const std::string prefix = symbol + " = ";
        for (std::string s; std::getline(in, s);)
            if (s.rfind(prefix, 0) == 0) {
                char* end = nullptr;
                const double v = std::strtod(s.c_str() + prefix.size(), &end);
                if (end != nullptr && *end == '\0')
                    value = v;
            }
        return value;
    }

    // A pop-up of the editor (override-redirect) that was not there before.
    bool new_popup(const std::set<Window>& before) {
        for (Window w : menu_windows())
            if (!before.count(w))
                return true;
        return false;
    }

    // xdotool's double click at a screen point.
    int double_click(int x, int y) {
        return xvfb_->run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y),
                           "click", "--repeat", "2", "--delay", "80", "1"});
    }

    // The last "symbol = value" jalv printed for each symbol.
    std::map<std::string, std::string> printed_controls() const {
        std::map<std::string, std::string> values;
        std::istringstream in(jalv_output());
        for (std::string s; std::getline(in, s);) {
            const std::size_t eq = s.find(" = ");
            if (eq == std::string::npos || eq == 0)
                continue;
            const std::string symbol = s.substr(0, eq), value = s.substr(eq + 3);
            const bool symbolic = std::all_of(symbol.begin(), symbol.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || c == '_';
            });
            char* end = nullptr;
            std::strtod(value.c_str(), &end);
            // The plugin's outputs (the values in use) are no controls.
            if (symbolic && !value.empty() && end != nullptr && *end == '\0' &&
                !symbol.ends_with("_in_use"))
                values[symbol] = value;
        }
        return values;
    }

    void check_each_plugin(Host host) {
        for (const char* plugin : {"mono", "stereo"}) {
            start_jalv(plugin, {}, host);
            const Window editor = wait_for_editor();
            ASSERT_NE(editor, 0u) << plugin << ": no editor window\n" << host_logs();
            // Inside a window of another client, or a top-level of its own
            // (framed by the window manager, if one runs).
            if (host == Host::Gtk)
                EXPECT_NE(host_window(editor), 0u) << plugin << ": not inside jalv's window";
            else
                EXPECT_EQ(host_window(editor), 0u) << plugin << ": not a window of its own";
            int status = -1;
            const auto json = nlohmann::json::parse(pelorin_editor("--layout", &status));
            XWindowAttributes a{};
            ASSERT_TRUE(XGetWindowAttributes(display_, editor, &a));
            EXPECT_EQ(a.width, json.at("size")[0].get<int>()) << plugin;
            EXPECT_EQ(a.height, json.at("size")[1].get<int>()) << plugin;
            EXPECT_TRUE(jalv_->running()) << plugin;
            EXPECT_EQ(jalv_->stop(), 0) << plugin << "\n" << jalv_output();
            const std::string out = jalv_output();
            EXPECT_EQ(out.find("X Window System error"), std::string::npos) << out;
            EXPECT_EQ(out.find("Pelorin: no editor"), std::string::npos) << out;
            EXPECT_EQ(out.find("ERROR"), std::string::npos) << out; // sanitizer reports
        }
    }

    static inline std::string missing_;
    static inline Environment* env_ = nullptr;
    static inline XvfbServer* xvfb_ = nullptr;
    static inline Child* jack_ = nullptr;
    static inline bool jack_ready_ = false;
    static inline bool wm_started_ = false;
    Display* display_ = nullptr;
    std::unique_ptr<Child> jalv_;
    std::string jalv_name_;
    std::string plugin_name_; // the plugin's name, which titles a window of its own
    fs::path jalv_log_;
};

// Per-sample gain output / input over a recording of both, where the input
// is loud enough to divide by; the median, so a stray sample cannot sway it.
double recorded_gain(const fs::path& wav, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2) {
        *error = "cannot read the recording " + wav.string();
        if (file)
            sf_close(file);
        return NAN;
    }
    std::vector<double> frames(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<double> gains;
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2)
        if (std::fabs(frames[i]) > 0.05)
            gains.push_back(frames[i + 1] / frames[i]);
    if (gains.size() < 1000) {
        *error = "the recording holds no signal";
        return NAN;
    }
    std::nth_element(gains.begin(), gains.begin() + gains.size() / 2, gains.end());
    return gains[gains.size() / 2];
}

// Each plugin in the host with its editor at the layout's size (scale 1:
// the editor's preferences are the defaults here), inside jalv's window or
// in a window of its own; jalv ends cleanly.
TEST_F(JalvUi, EachPluginLoadsWithItsEditorInsideJalvsWindow) {
    std::string why;
    if (!gtk_host_possible(&why))
        GTEST_SKIP() << why;
    check_each_plugin(Host::Gtk);
}

TEST_F(JalvUi, EachPluginShowsItsEditorInAWindowOfItsOwnWithoutEmbedding) {
    check_each_plugin(Host::Console);
}

TEST_F(JalvUi, ADraggedReadoutSetsThePluginsPort) {
    // Wet muted, so the output is the input times the dry gain alone.
    start_jalv("mono", {"wet_mix_level=-80"}, default_host());
    const Window editor = wait_for_editor();
    ASSERT_NE(editor, 0u) << host_logs();
    const auto frames = layout();
    ASSERT_TRUE(frames.count("_output_dry_level_parameter"));
    const Frame dry = frames.at("_output_dry_level_parameter");
    const auto [wx, wy] = screen_origin(editor);
    const int x = wx + static_cast<int>(dry.x + dry.w / 2);
    const int y = wy + static_cast<int>(dry.y + dry.h / 2);

    // A test tone into the plugin, recorded with the plugin's output.
    Child tone(*xvfb_, "jack_simple_client", env_->folder() / "tone.log");
    ASSERT_TRUE(eventually([&] {
        return xvfb_->run({"jack_connect", "jack_simple_client:output1", jalv_name_ + ":in"}) == 0;
    })) << "cannot connect the tone to jalv\n"
        << read_file(env_->folder() / "tone.log") << host_logs();
    auto record = [&](const char* name) {
        const fs::path wav = env_->folder() / name;
        EXPECT_EQ(xvfb_->run({"jack_rec", "-f", wav.string(), "-d", "1", "-b", "32",
                              "jack_simple_client:output1", jalv_name_ + ":out"}),
                  0);
        return wav;
    };
    std::string error;
    // Before the drag the dry level is its default, -80 dB: muted.
    const double before = recorded_gain(record("before.wav"), &error);
    ASSERT_TRUE(std::isfinite(before)) << error;
    EXPECT_EQ(before, 0.0);

    // Press in the middle of the readout and drag 150 pixels up in steps of 10.
    constexpr int kSteps = 15, kStep = 10;
    std::vector<std::string> drag = {"xdotool",         "mousemove", "--sync", std::to_string(x),
                                     std::to_string(y), "mousedown", "1"};
    for (int i = 1; i <= kSteps; ++i)
        for (const std::string& a :
             {std::string("sleep"), std::string("0.03"), std::string("mousemove"),
              std::string("--sync"), std::to_string(x), std::to_string(y - i * kStep)})
            drag.push_back(a);
    drag.insert(drag.end(), {"sleep", "0.05", "mouseup", "1"});
    ASSERT_EQ(xvfb_->run(drag), 0);

    // The readout's drag: linear scale over -80 .. 0 dB, u += span * 0.005 *
    // (0.1 dx - dy) for each motion (dy in points, down positive; scale 1).
    double u = -80.0;
    const double span = 0.0 - (-80.0);
    for (int i = 0; i < kSteps; ++i)
        u += span * 0.005 * (0.1 * 0 - (-kStep));
    const float expected_db = static_cast<float>(std::clamp(u, -80.0, 0.0));
    ASSERT_FLOAT_EQ(expected_db, -20.0f); // 150 points of drag: 80 * 0.005 * 150 = 60 dB up

    // The motion reaches the UI at jalv's next idle, the write the plugin at
    // its next cycle after that: recordings until one has the gain (every
    // value on the way is 4 dB or more below it), within a generous limit.
    double after = NAN, measured_db = NAN;
    eventually(
        [&] {
            after = recorded_gain(record("after.wav"), &error);
            measured_db = 20.0 * std::log10(after);
            return !std::isfinite(after) || std::fabs(measured_db - expected_db) <= 1e-3;
        },
        30s);
    ASSERT_TRUE(std::isfinite(after)) << error;
    EXPECT_NEAR(measured_db, expected_db, 1e-3) << "gain " << after;
    EXPECT_EQ(tone.stop(), 0);
    EXPECT_EQ(jalv_->stop(), 0) << jalv_output();
}

// The pixels of a window (24-bit TrueColor) as 0xRRGGBB.
std::vector<std::uint32_t> window_pixels(Display* d, Window w, int* width, int* height) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    *width = a.width;
    *height = a.height;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    std::vector<std::uint32_t> pixels;
    if (image == nullptr)
        return pixels;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
}

// The pixels of a PNG as 0xRRGGBB (alpha dropped: the editor is opaque).
std::vector<std::uint32_t> png_pixels(const fs::path& png, int* width, int* height) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    std::vector<std::uint32_t> pixels;
    *width = *height = 0;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        *width = cairo_image_surface_get_width(s);
        *height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < *height; ++y)
            for (int x = 0; x < *width; ++x) {
                std::uint32_t p;
                std::memcpy(&p, data + y * stride + 4 * x, 4);
                pixels.push_back(p & 0xFFFFFFu);
            }
    }
    cairo_surface_destroy(s);
    return pixels;
}

// Pixels whose colour channels differ by more than `tolerance`.
std::size_t differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                      int tolerance) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                         static_cast<int>((b[i] >> shift) & 0xFF)) > tolerance) {
                ++count;
                break;
            }
    return count + std::max(a.size(), b.size()) - std::min(a.size(), b.size());
}

TEST_F(JalvUi, APresetChosenInJalvMovesEveryControl) {
    std::string why;
    if (!gtk_host_possible(&why))
        GTEST_SKIP() << why;
    start_jalv("stereo", {}, Host::Gtk);
    const Window editor = wait_for_editor();
    ASSERT_NE(editor, 0u) << host_logs();
    int snapshot_status = -1;
    const fs::path defaults_png = env_->folder() / "defaults.png";
    pelorin_editor("--snapshot " + quoted(defaults_png.string()), &snapshot_status);
    ASSERT_EQ(snapshot_status, 0);

    // jalv's "Presets" menu (the second of its menu bar, after "File"), then
    // from the keyboard past "Save Preset..." and "Delete Current Preset..."
    // to the first preset.
    const Window jalv_window = host_window(editor);
    ASSERT_NE(jalv_window, 0u);
    const auto [jx, jy] = screen_origin(jalv_window);
    const auto before = printed_controls();
    const auto menus_before = menu_windows();
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", std::to_string(jx + 70),
                          std::to_string(jy + 12), "click", "1"}),
              0);
    // The keys once the menu shows (it holds the keyboard from then on).
    ASSERT_TRUE(eventually([&] {
        for (Window w : menu_windows())
            if (!menus_before.count(w))
                return true;
        return false;
    })) << "jalv's menu did not open";
    ASSERT_EQ(xvfb_->run({"xdotool", "key", "--delay", "150", "Down", "Down", "Down", "Return"}),
              0);
    // jalv prints the preset's values as it sends them to the UI, all in one
    // go: the values once two looks in a row see the same.
    std::map<std::string, std::string> preset;
    ASSERT_TRUE(eventually([&] {
        preset = printed_controls();
        return preset.size() >= 17 && preset != before;
    })) << jalv_output();
    ASSERT_TRUE(eventually([&] {
        const auto again = printed_controls();
        const bool same = again == preset;
        preset = again;
        return same;
    })) << jalv_output();

    std::string sets;
    for (const auto& [symbol, value] : preset)
        // The parameters only: not "enabled", nor the tempo sync ports
        // (all "Off" in this preset).
        if (symbol != "enabled" && !symbol.ends_with("_sync"))
            sets += " --set " + quoted(symbol + "=" + value);
    const fs::path preset_png = env_->folder() / "preset.png";
    const std::string out =
        pelorin_editor("--snapshot " + quoted(preset_png.string()) + sets, &snapshot_status);
    ASSERT_EQ(snapshot_status, 0) << out;

    int sw = 0, sh = 0, pw = 0, ph = 0, dw = 0, dh = 0;
    const auto expected = png_pixels(preset_png, &pw, &ph);
    const auto defaults = png_pixels(defaults_png, &dw, &dh);
    // The preset changed what the editor shows...
    EXPECT_GT(differing(expected, defaults, 8), 100u) << "the preset looks like the defaults";
    // ...and the embedded editor shows exactly that, once the values have
    // reached it at jalv's idle and it has painted them.
    std::size_t off = 0;
    eventually([&] {
        const auto screen = window_pixels(display_, editor, &sw, &sh);
        off = differing(screen, expected, 2);
        return sw == pw && sh == ph && off <= static_cast<std::size_t>(sw * sh) / 1000;
    });
    ASSERT_EQ(sw, pw);
    ASSERT_EQ(sh, ph);
    EXPECT_LE(off, static_cast<std::size_t>(sw * sh) / 1000)
        << off << " of " << sw * sh << " pixels differ from the snapshot";
    EXPECT_EQ(jalv_->stop(), 0) << jalv_output();
}

// A synced rate in jalv: the editor shows the rate the plugin reports in
// use, not its own port's. Without a JACK timebase master jalv sends no
// tempo, so the plugin takes 120 BPM: a quarter note (sync value 9), one
// cycle per beat, is 120 / 60 = 2 Hz, while the port says 7 Hz. In
// jalv.gtk3: the console jalv passes its UI no input port values at all
// (not the sync port's either), only the outputs.
TEST_F(JalvUi, ASyncedRateShowsTheRateInUseInTheEditor) {
    std::string why;
    if (!gtk_host_possible(&why))
        GTEST_SKIP() << why;
    start_jalv("stereo", {"effect_rate=7", "effect_rate_sync=9"}, Host::Gtk);
    const Window editor = wait_for_editor();
    ASSERT_NE(editor, 0u) << host_logs();
    int status = -1;
    const fs::path in_use_png = env_->folder() / "in-use.png";
    const fs::path own_png = env_->folder() / "own.png";
    pelorin_editor("--snapshot " + quoted(in_use_png.string()) + " --set effect_rate=2", &status);
    ASSERT_EQ(status, 0);
    pelorin_editor("--snapshot " + quoted(own_png.string()) + " --set effect_rate=7", &status);
    ASSERT_EQ(status, 0);
    // The Effect Rate readout of each picture.
    const auto frames = layout();
    ASSERT_TRUE(frames.count("_effect_rate_parameter"));
    const Frame readout = frames.at("_effect_rate_parameter");
    auto cut = [&readout](const std::vector<std::uint32_t>& pixels, int width, int height) {
        std::vector<std::uint32_t> part;
        for (int y = static_cast<int>(readout.y); y < static_cast<int>(readout.y + readout.h); ++y)
            for (int x = static_cast<int>(readout.x); x < static_cast<int>(readout.x + readout.w);
                 ++x)
                if (x < width && y < height)
                    part.push_back(pixels[static_cast<std::size_t>(y) * width + x]);
        return part;
    };
    int w = 0, h = 0;
    const auto in_use_picture = png_pixels(in_use_png, &w, &h);
    const auto in_use = cut(in_use_picture, w, h);
    const auto own_picture = png_pixels(own_png, &w, &h);
    const auto own = cut(own_picture, w, h);
    const std::size_t apart = differing(in_use, own, 8);
    ASSERT_GT(apart, 20u) << "2 Hz and 7 Hz look alike";
    // The editor's readout looks like the first: far closer to it than the
    // two are apart.
    std::size_t to_in_use = 0, to_own = 0;
    EXPECT_TRUE(eventually([&] {
        int sw = 0, sh = 0;
        const auto screen_pixels = window_pixels(display_, editor, &sw, &sh);
        const auto screen = cut(screen_pixels, sw, sh);
        to_in_use = differing(screen, in_use, 8);
        to_own = differing(screen, own, 8);
        return to_in_use * 4 < apart && to_own * 2 > apart;
    })) << to_in_use
        << " pixels of the readout differ from the editor's at 2 Hz, " << to_own
        << " from its at 7 Hz, which differ in " << apart << "\n"
        << jalv_output();
    EXPECT_EQ(jalv_->stop(), 0) << jalv_output();
}

// A value typed into a readout of the embedded editor reaches the plugin:
// a double click on "Forward Vibrato delay" opens the entry over it, which
// takes the keyboard (under a window manager too, where the click first
// gives jalv's window the focus); the value typed and committed with Return
// is the delay the plugin then reports in use (its own control as applied,
// 250 ms being in range), which jalv prints.
TEST_F(JalvUi, AValueTypedIntoAReadoutReachesThePlugin) {
    std::string why;
    if (!gtk_host_possible(&why))
        GTEST_SKIP() << why;
    start_jalv("mono", {}, Host::Gtk);
    const Window editor = wait_for_editor();
    ASSERT_NE(editor, 0u) << host_logs();
    const auto frames = layout();
    ASSERT_TRUE(frames.count("_vibrato_one_delay_parameter"));
    const Frame delay = frames.at("_vibrato_one_delay_parameter");
    // The plugin's delay in use starts at the default, 0 ms.
    ASSERT_TRUE(eventually([&] { return last_printed("forward_vibrato_delay_in_use") == 0.0; }))
        << jalv_output();
    const auto [wx, wy] = screen_origin(editor);
    const auto before = menu_windows();
    ASSERT_EQ(double_click(wx + static_cast<int>(delay.x + delay.w / 2),
                           wy + static_cast<int>(delay.y + delay.h / 2)),
              0);
    ASSERT_TRUE(eventually([&] { return new_popup(before); })) << "the entry did not open";
    // Still open a moment later: a focus change to jalv's window closed it.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(new_popup(before)) << "the entry closed by itself";
    ASSERT_EQ(xvfb_->run({"xdotool", "key", "--delay", "30", "ctrl+a", "BackSpace"}), 0);
    ASSERT_EQ(xvfb_->run({"xdotool", "type", "--delay", "30", "--", "250"}), 0);
    ASSERT_EQ(xvfb_->run({"xdotool", "key", "Return"}), 0);
    EXPECT_TRUE(eventually([&] { return !new_popup(before); })) << "Return left the entry open";
    EXPECT_TRUE(eventually([&] { return last_printed("forward_vibrato_delay_in_use") == 250.0; }))
        << "the plugin's forward vibrato delay is " << last_printed("forward_vibrato_delay_in_use")
        << " ms, not the 250 typed\n"
        << jalv_output();
    EXPECT_EQ(jalv_->stop(), 0) << jalv_output();
}

// An open menu of the embedded editor never stalls jalv's main loop: for
// two seconds with the effect type menu open, jalv's window answers the
// window manager's pings (_NET_WM_PING, which GTK answers from that loop,
// the one whose timer calls the UI's idle); a menu with an event loop of its
// own inside an idle call would hold every answer until it closed. Then a
// click on an item closes it.
TEST_F(JalvUi, AnOpenMenuLeavesJalvsLoopRunning) {
    std::string why;
    if (!gtk_host_possible(&why))
        GTEST_SKIP() << why;
    start_jalv("mono", {}, Host::Gtk);
    const Window editor = wait_for_editor();
    ASSERT_NE(editor, 0u) << host_logs();
    const Window jalv_window = host_window(editor);
    ASSERT_NE(jalv_window, 0u);
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    const Window root = DefaultRootWindow(display_);
    // GTK sends its answer to the root, to the clients that listen there
    // for structure changes (the window manager's way).
    XSelectInput(display_, root, SubstructureNotifyMask);
    XSync(display_, False);
    long serial = 1000;
    // Sends one ping and waits up to `limit` for its answer.
    auto answered = [&](std::chrono::milliseconds limit) {
        const long id = ++serial;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = jalv_window;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(ping);
        e.xclient.data.l[1] = id; // the timestamp, which the answer repeats
        e.xclient.data.l[2] = static_cast<long>(jalv_window);
        XSendEvent(display_, jalv_window, False, NoEventMask, &e);
        XFlush(display_);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XEvent r{};
                XNextEvent(display_, &r);
                if (r.type == ClientMessage && r.xclient.window == root &&
                    static_cast<Atom>(r.xclient.data.l[0]) == ping && r.xclient.data.l[1] == id)
                    return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    // jalv answers while nothing is open (else this way of looking fails).
    ASSERT_TRUE(eventually([&] { return answered(1s); })) << "jalv answers no ping";

    const auto frames = layout();
    ASSERT_TRUE(frames.count("_effect_type_menu"));
    const Frame menu = frames.at("_effect_type_menu");
    const auto [wx, wy] = screen_origin(editor);
    const int mx = wx + static_cast<int>(menu.x + menu.w / 2);
    const int my = wy + static_cast<int>(menu.y + menu.h / 2);
    const auto before = menu_windows();
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", std::to_string(mx), std::to_string(my),
                          "click", "1"}),
              0);
    ASSERT_TRUE(eventually([&] { return new_popup(before); })) << "the menu did not open";
    // Two seconds of pings, each given half a second (a loaded machine is
    // slow, a stalled loop answers none).
    int sent = 0, answers = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 2s) {
        ++sent;
        answers += answered(500ms) ? 1 : 0;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(new_popup(before)) << "the menu closed by itself";
    EXPECT_GE(answers * 2, sent) << answers << " of " << sent
                                 << " pings answered with the menu open";
    // The item below the selected one ("Tremolo") closes the menu.
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", std::to_string(mx),
                          std::to_string(my + 18), "sleep", "0.2", "click", "1"}),
              0);
    EXPECT_TRUE(eventually([&] { return !new_popup(before); })) << "the menu did not close";
    XSelectInput(display_, root, NoEventMask);
    EXPECT_EQ(jalv_->stop(), 0) << jalv_output();
}

} // namespace
