// pelorin_ui.so as an LV2 host loads it: its descriptor, the real editor
// bundle it loads, touch and writes from a drag of the real editor under a
// private Xvfb, a missing layout, and opening and closing many times.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "tests/hosts/lv2/UridMap.h"
#include "tests/hosts/lv2/support/VanishingWindows.h"
#include "tests/platform/AppKit/XvfbServer.h"

#include "editor/FN_Pelorin_Preference_Keys.h"
#include "engine/PelorinParameters.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Ports of the mono plugin: in, out, then the parameters from 2.
constexpr std::uint32_t kMonoFirstParameterPort = 2;
constexpr std::uint32_t kDryLevel = 0;

struct Host {
    struct Write {
        std::uint32_t port;
        float value;
    };
    struct Touch {
        std::uint32_t port;
        bool grabbed;
    };
    std::vector<Write> writes;
    std::vector<Touch> touches;
    std::string order; // 'b' touch grabbed, 'w' write, 'e' touch released
    std::vector<std::pair<int, int>> resizes;
    std::vector<std::string> errors;
    LV2_URID error_type = 0;

    static void write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer) {
        auto* host = static_cast<Host*>(c);
        float v = NAN;
        if (size == sizeof v && format == 0)
            std::memcpy(&v, buffer, sizeof v);
        host->writes.push_back({port, v});
        host->order += 'w';
    }
    static void touch(LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
        auto* host = static_cast<Host*>(h);
        host->touches.push_back({port, grabbed});
        host->order += grabbed ? 'b' : 'e';
    }
    static int resize(LV2UI_Feature_Handle h, int w, int hh) {
        static_cast<Host*>(h)->resizes.emplace_back(w, hh);
        return 0;
    }
    static int log_printf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
        auto* host = static_cast<Host*>(h);
        char text[512];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        if (type == host->error_type)
            host->errors.emplace_back(text);
        return 0;
    }
    static int log_vprintf(LV2_Log_Handle, LV2_URID, const char*, va_list) { return 0; }
};

class HostLoop;

class UiModule : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/pelorin_ui_module_XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            folder_ = pattern;
        // The editor's preferences go to a folder of the test's own.
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        module_ = dlopen(PELORIN_UI_MODULE, RTLD_NOW | RTLD_LOCAL);
        // Before any UI chains its own error handling onto it.
        VanishingWindows::install();
        if (XvfbServer::installed("Xvfb")) {
            // A screen that holds the whole host window (900 x 480) and the
            // editor's menus beside it.
            xvfb_ = new XvfbServer("1280x1024x24");
            if (XvfbServer::windowManagerRequested())
                wm_started_ = xvfb_->startWindowManager();
        }
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void SetUp() override {
        ASSERT_NE(module_, nullptr) << dlerror();
        auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module_, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor_ = entry(0);
        ASSERT_NE(descriptor_, nullptr);
        EXPECT_EQ(entry(1), nullptr);
        if (xvfb_ == nullptr)
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        if (XvfbServer::windowManagerRequested()) {
            ASSERT_TRUE(wm_started_) << xvfb_->wmError();
        }
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        display_ = XOpenDisplay(xvfb_->display().c_str());
        ASSERT_NE(display_, nullptr);
        parent_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 900, 480, 0, 0, 0);
        XStoreName(display_, parent_, "host");
        XMapWindow(display_, parent_);
        XSync(display_, False);
        // Under a window manager: once it has framed the host's window and
        // mapped it (where it chose to put it).
        if (xvfb_->hasWindowManager()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool framed = false;
            while (!framed && std::chrono::steady_clock::now() < deadline) {
                Window root = 0, parent = 0, *children = nullptr;
                unsigned n = 0;
                XWindowAttributes a{};
                if (XQueryTree(display_, parent_, &root, &parent, &children, &n)) {
                    if (children)
                        XFree(children);
                    framed = parent != root && XGetWindowAttributes(display_, parent_, &a) &&
                             a.map_state == IsViewable;
                }
                if (!framed)
                    usleep(10000);
            }
            ASSERT_TRUE(framed) << "the window manager did not map the host's window";
        }
        host_.error_type = urids_.map(LV2_LOG__Error);
        features_ = {{LV2_URID__map, urids_.map_feature()},
                     {LV2_LOG__log, &log_},
                     {LV2_UI__parent, reinterpret_cast<void*>(parent_)},
                     {LV2_UI__resize, &resize_},
                     {LV2_UI__touch, &touch_},
                     {LV2_UI__idleInterface, nullptr}};
        for (const LV2_Feature& f : features_)
            list_.push_back(&f);
        list_.push_back(nullptr);
    }
    void TearDown() override {
        if (handle_ != nullptr)
            descriptor_->cleanup(handle_);
        if (display_ != nullptr) {
            XDestroyWindow(display_, parent_);
            XCloseDisplay(display_);
        }
    }

    LV2UI_Handle instantiate(const char* plugin, const std::string& bundle) {
        widget_ = nullptr;
        return descriptor_->instantiate(descriptor_, plugin, bundle.c_str(), &Host::write, &host_,
                                        &widget_, list_.data());
    }
    int idle() {
        auto* iface = static_cast<const LV2UI_Idle_Interface*>(
            descriptor_->extension_data(LV2_UI__idleInterface));
        return iface->idle(handle_);
    }

    static inline void* module_ = nullptr;
    // Where the host's window's top left corner is on the screen.
    std::pair<int, int> parent_origin() {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, parent_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y};
    }
    // The viewable pop-up windows (override-redirect, as the editor's menus
    // and its text entry are) on the root. A window manager has such
    // windows of its own (openbox its check window), so a pop-up of ours is
    // one that was not there before.
    std::set<Window> popups() {
        VanishingWindows::Scope scope(display_);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        std::set<Window> found;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n))
            for (unsigned i = 0; i < n; ++i) {
                XWindowAttributes a{};
                if (children[i] != parent_ && XGetWindowAttributes(display_, children[i], &a) &&
                    a.map_state == IsViewable && a.override_redirect)
                    found.insert(children[i]);
            }
        if (children)
            XFree(children);
        return found;
    }
    bool popup_shown(const std::set<Window>& before) {
        for (Window w : popups())
            if (!before.count(w))
                return true;
        return false;
    }
    // The editor's layout (`pelorin editor --layout`).
    nlohmann::json editor_layout() {
        const fs::path layout = folder_ / "layout.json";
        EXPECT_EQ(xvfb_->run({"sh", "-c",
                              std::string("'") + PELORIN_PROGRAM + "' editor --layout > '" +
                                  layout.string() + "'"}),
                  0);
        std::ifstream in(layout);
        return nlohmann::json::parse(in);
    }
    // The screen point of a control's centre, moved by a fraction of its
    // width (scale 1: layout points are pixels of the editor's window, which
    // sits at the host's window's origin).
    std::pair<int, int> screen_point(const nlohmann::json& layout, const std::string& field,
                                     double across = 0.0) {
        const auto [ox, oy] = parent_origin();
        for (const auto& c : layout.at("controls"))
            if (c.at("field") == field) {
                const auto& f = c.at("frame");
                const double w = f[2].get<double>();
                return std::make_pair(
                    ox + static_cast<int>(f[0].get<double>() + w / 2 + across * w),
                    oy + static_cast<int>(f[1].get<double>() + f[3].get<double>() / 2));
            }
        ADD_FAILURE() << "no " << field << " in the layout";
        return std::make_pair(0, 0);
    }
    // The mono plugin's UI on a host loop: instantiated, idled and cleaned
    // up on the loop's thread (defined after HostLoop).
    HostLoop mono_ui_on_host_loop();

    static inline XvfbServer* xvfb_ = nullptr;
    static inline bool wm_started_ = false;
    static inline fs::path folder_;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    Display* display_ = nullptr;
    Window parent_ = 0;
    pelorin::lv2::test::UridMap urids_;
    Host host_;
    LV2_Log_Log log_{&host_, &Host::log_printf, &Host::log_vprintf};
    LV2UI_Resize resize_{&host_, &Host::resize};
    LV2UI_Touch touch_{&host_, &Host::touch};
    std::vector<LV2_Feature> features_;
    std::vector<const LV2_Feature*> list_;
    LV2UI_Handle handle_ = nullptr;
    LV2UI_Widget widget_ = nullptr;
};

TEST_F(UiModule, ServesBothPluginsWithTheEditorAndNoOther) {
    EXPECT_STREQ(descriptor_->URI, "urn:pelorin:ui");
    EXPECT_NE(descriptor_->extension_data(LV2_UI__idleInterface), nullptr);
    EXPECT_NE(descriptor_->extension_data(LV2_UI__showInterface), nullptr);
    EXPECT_EQ(descriptor_->extension_data(LV2_UI__portMap), nullptr);
    for (const char* plugin : {"urn:pelorin:mono", "urn:pelorin:stereo"}) {
        host_.resizes.clear();
        handle_ = instantiate(plugin, PELORIN_UI_BUNDLE);
        ASSERT_NE(handle_, nullptr) << plugin << (host_.errors.empty() ? "" : host_.errors[0]);
        const auto window = reinterpret_cast<Window>(widget_);
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(display_, window, &a));
        ASSERT_EQ(host_.resizes.size(), 1u);
        EXPECT_EQ(host_.resizes[0], std::make_pair(a.width, a.height));
        EXPECT_GT(a.width, 100);
        EXPECT_EQ(idle(), 0);
        descriptor_->cleanup(handle_);
        handle_ = nullptr;
    }
    EXPECT_TRUE(host_.errors.empty());
    EXPECT_EQ(instantiate("urn:someone:else", PELORIN_UI_BUNDLE), nullptr);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_NE(host_.errors[0].find("urn:someone:else"), std::string::npos) << host_.errors[0];
}

TEST_F(UiModule, OpensAtTheHostsScaleFactorElseAtTheEditorsOwn) {
    int status = -1;
    const fs::path layout = folder_ / "layout_size.json";
    status = xvfb_->run(
        {"sh", "-c",
         std::string("'") + PELORIN_PROGRAM + "' editor --layout > '" + layout.string() + "'"});
    ASSERT_EQ(status, 0);
    std::ifstream in(layout);
    const auto json = nlohmann::json::parse(in);
    const double width = json.at("size")[0].get<double>();
    const double height = json.at("size")[1].get<double>();
    struct Case {
        double stored; // the scale chosen in the editor's preferences
        float host;    // the host's ui:scaleFactor, 0 for none
        double expected;
    };
    const Case cases[] = {
        {1.0, 0, 1.0}, {1.5, 0, 1.5}, {2.0, 0, 2.0}, {1.5, 2.0f, 2.0}, {2.0, 1.0f, 1.0}};
    // The other tests expect the default scale back, whatever happens here.
    struct Restore {
        ~Restore() { FN_Pelorin_Store_UI_Scale(1.0); }
    } restore;
    for (const Case& c : cases) {
        ASSERT_TRUE(FN_Pelorin_Store_UI_Scale(c.stored));
        float scale = c.host;
        std::vector<LV2_Options_Option> options;
        if (c.host != 0)
            options.push_back({LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_UI__scaleFactor),
                               sizeof scale, urids_.map(LV2_ATOM__Float), &scale});
        options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        const LV2_Feature option_feature{LV2_OPTIONS__options, options.data()};
        std::vector<const LV2_Feature*> list(list_.begin(), list_.end() - 1);
        list.push_back(&option_feature);
        list.push_back(nullptr);
        host_.resizes.clear();
        widget_ = nullptr;
        handle_ = descriptor_->instantiate(descriptor_, "urn:pelorin:stereo", PELORIN_UI_BUNDLE,
                                           &Host::write, &host_, &widget_, list.data());
        ASSERT_NE(handle_, nullptr);
        const int w = static_cast<int>(std::lround(width * c.expected));
        const int h = static_cast<int>(std::lround(height * c.expected));
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(display_, reinterpret_cast<Window>(widget_), &a));
        EXPECT_EQ(a.width, w) << c.stored << " " << c.host;
        EXPECT_EQ(a.height, h) << c.stored << " " << c.host;
        ASSERT_EQ(host_.resizes.size(), 1u);
        EXPECT_EQ(host_.resizes[0], std::make_pair(w, h));
        descriptor_->cleanup(handle_);
        handle_ = nullptr;
    }
}

TEST_F(UiModule, AMissingLayoutGivesTheHostNoUi) {
    // A copy of the bundle whose editor lacks its main view's layout.
    const fs::path bundle = folder_ / "broken.lv2";
    const fs::path editor = bundle / "FNPelorinViewFactory.bundle";
    fs::create_directories(editor / "Resources");
    const fs::path original = fs::path(PELORIN_UI_BUNDLE) / "FNPelorinViewFactory.bundle";
    for (const auto& entry : fs::directory_iterator(original))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), editor / entry.path().filename());
    fs::copy_file(original / "Resources" / "FN_Pelorin_Preferences.nib.json",
                  editor / "Resources" / "FN_Pelorin_Preferences.nib.json");
    EXPECT_EQ(instantiate("urn:pelorin:mono", bundle.string()), nullptr);
    EXPECT_EQ(widget_, nullptr);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_NE(host_.errors[0].find("Pelorin: no editor"), std::string::npos) << host_.errors[0];
    EXPECT_TRUE(host_.resizes.empty());
    // No editor bundle at all: the same.
    host_.errors.clear();
    EXPECT_EQ(instantiate("urn:pelorin:mono", (folder_ / "nothing.lv2").string()), nullptr);
    ASSERT_EQ(host_.errors.size(), 1u);
}

TEST_F(UiModule, GesturesOnTheKnobAReadoutAndAMenuTouchTheirPortAroundTheirWrites) {
    if (!XvfbServer::installed("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    // Where the controls are, from the editor's own description.
    const auto json = editor_layout();
    auto point = [&](const std::string& field, double across = 0.0) {
        return screen_point(json, field, across);
    };
    auto drag = [](std::pair<int, int> at, int dy) {
        std::vector<std::string> a = {
            "xdotool",   "mousemove", "--sync", std::to_string(at.first), std::to_string(at.second),
            "mousedown", "1"};
        for (int i = 1; i <= 5; ++i)
            a.insert(a.end(), {"mousemove", "--sync", std::to_string(at.first),
                               std::to_string(at.second + dy * i)});
        a.insert(a.end(), {"mouseup", "1"});
        return a;
    };
    struct Case {
        const char* what;
        std::vector<std::string> gesture;
        // Run once a window of the UI's own (the menu) shows, when not empty.
        std::vector<std::string> in_menu;
        std::uint32_t port;
        std::function<bool(float)> last_value_ok;
        const char* expected;
    };
    const auto dry = point("_output_dry_level_parameter");
    const auto menu = point("_tap_point_menu");
    const float tap_after = pelorin::kParameters[pelorin::kTapPoint].default_value + 1;
    const Case cases[] = {
        // 50 points up over -80 .. 0 dB (linear): -80 + 80 * 0.005 * 50 = -60 dB.
        {"a readout dragged up",
         drag(dry, -10),
         {},
         kMonoFirstParameterPort + kDryLevel,
         [](float v) { return v == -60.0f; },
         "-60"},
        // The knob edits the readout bound to it at first, "Wet Level" (0 dB,
        // its maximum). Its value follows the pointer's angle; a press on its
        // left side, a quarter of its width from the centre, is well inside
        // its travel, below the maximum.
        {"the knob pressed and dragged",
         drag(point("_knob", -0.25), -2),
         {},
         kMonoFirstParameterPort + 1,
         [](float v) { return v < 0.0f && v > -80.0f; },
         "between -80 and 0 dB"},
        // The menu opens with its selected item (the unit's tap point, at its
        // default) over itself; one item height (18 points) lower is the next.
        {"a menu item chosen",
         {"xdotool", "mousemove", "--sync", std::to_string(menu.first), std::to_string(menu.second),
          "click", "1"},
         {"xdotool", "mousemove", "--sync", std::to_string(menu.first),
          std::to_string(menu.second + 18), "sleep", "0.2", "click", "1"},
         kMonoFirstParameterPort + 2,
         [tap_after](float v) { return v == tap_after; },
         "the item after the default"},
    };
    for (const Case& c : cases) {
        host_ = Host{};
        host_.error_type = urids_.map(LV2_LOG__Error);
        // The UI on a thread of its own that keeps idling, as a host's UI
        // thread does (a menu runs its own loop inside an idle call).
        // The thread tells when the gesture has settled: the last thing the
        // host heard was a release, and the UI has idled 50 times since
        // (a quarter of a second at least) without telling it more.
        std::atomic<bool> ready{false}, settled{false}, done{false};
        std::thread ui_thread([&] {
            handle_ = instantiate("urn:pelorin:mono", PELORIN_UI_BUNDLE);
            for (int i = 0; handle_ != nullptr && i < 10; ++i)
                idle();
            ready = true;
            std::size_t heard = 0;
            int quiet_idles = 0;
            while (handle_ != nullptr && !done) {
                idle();
                if (host_.order.size() != heard) {
                    heard = host_.order.size();
                    quiet_idles = 0;
                } else if (heard > 0 && host_.order.back() == 'e' && ++quiet_idles >= 50) {
                    settled = true;
                }
                usleep(5000);
            }
            if (handle_ != nullptr)
                descriptor_->cleanup(handle_);
            handle_ = nullptr;
        });
        while (!ready)
            usleep(5000);
        // Whether a window of the UI's own shows on the root (a menu: the
        // editor's window is inside the host's).
        const std::set<Window> before = popups();
        auto menu_shown = [&] { return popup_shown(before); };
        // Generous deadlines: they only tell a stuck UI from a slow machine.
        auto wait_until = [](const std::function<bool()>& condition) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!condition() && std::chrono::steady_clock::now() < deadline)
                usleep(5000);
            return condition();
        };
        int status = xvfb_->run(c.gesture);
        if (status == 0 && !c.in_menu.empty()) {
            EXPECT_TRUE(wait_until(menu_shown)) << c.what << ": the menu did not show";
            status = xvfb_->run(c.in_menu);
        }
        EXPECT_TRUE(wait_until([&] { return settled.load(); }))
            << c.what << ": the gesture did not end in a release";
        done = true;
        ui_thread.join();
        ASSERT_EQ(status, 0) << c.what;
        // Grabbed first, released last, writes of that one port between.
        ASSERT_GE(host_.order.size(), 3u) << c.what << ": " << host_.order;
        EXPECT_EQ(host_.order.front(), 'b') << c.what << ": " << host_.order;
        EXPECT_EQ(host_.order.back(), 'e') << c.what << ": " << host_.order;
        EXPECT_EQ(host_.order.find('b', 1), std::string::npos) << c.what << ": " << host_.order;
        for (const auto& t : host_.touches)
            EXPECT_EQ(t.port, c.port) << c.what;
        ASSERT_FALSE(host_.writes.empty()) << c.what;
        for (const auto& w : host_.writes)
            EXPECT_EQ(w.port, c.port) << c.what;
        EXPECT_TRUE(c.last_value_ok(host_.writes.back().value))
            << c.what << ": " << host_.writes.back().value << ", expected " << c.expected;
    }
}

// The host's UI thread as a host runs it: a loop whose timer calls the UI's
// idle every 10 ms, which the test watches: how many idle calls it made and
// how long the longest took.
class HostLoop {
  public:
    explicit HostLoop(std::function<LV2UI_Handle()> open, std::function<int()> idle,
                      std::function<void()> close)
        : thread_([this, open, idle, close] {
              ok_ = open() != nullptr;
              ready_ = true;
              while (ok_ && !done_) {
                  const auto start = std::chrono::steady_clock::now();
                  idle();
                  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count();
                  longest_ms_ = std::max<long>(longest_ms_, took);
                  ++ticks_;
                  usleep(10000);
              }
              if (ok_)
                  close();
          }) {
        while (!ready_)
            usleep(1000);
    }
    ~HostLoop() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool ok() const { return ok_; }
    long ticks() const { return ticks_; }
    long longest_ms() const { return longest_ms_; }
    void reset_longest() { longest_ms_ = 0; }

  private:
    std::atomic<bool> ok_{false}, ready_{false}, done_{false};
    std::atomic<long> ticks_{0}, longest_ms_{0};
    std::thread thread_;
};

HostLoop UiModule::mono_ui_on_host_loop() {
    return HostLoop([this] { return handle_ = instantiate("urn:pelorin:mono", PELORIN_UI_BUNDLE); },
                    [this] { return idle(); },
                    [this] {
                        descriptor_->cleanup(handle_);
                        handle_ = nullptr;
                    });
}

// Waits up to 30 s (only a stuck UI takes that long) for the condition.
bool within_30_s(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        usleep(5000);
    return condition();
}

TEST_F(UiModule, AnOpenMenuLeavesTheHostsLoopRunning) {
    if (!XvfbServer::installed("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    const auto layout = editor_layout();
    HostLoop loop = mono_ui_on_host_loop();
    ASSERT_TRUE(loop.ok());
    ASSERT_TRUE(within_30_s([&] { return loop.ticks() >= 10; }));
    // The effect type menu: it opens with the selected item (the default,
    // "Panner") over itself; the item below is "Tremolo".
    const auto menu = screen_point(layout, "_effect_type_menu");
    const std::set<Window> before = popups();
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", std::to_string(menu.first),
                          std::to_string(menu.second), "click", "1"}),
              0);
    ASSERT_TRUE(within_30_s([&] { return popup_shown(before); })) << "the menu did not open";
    // Two seconds with the menu open: the host's timer keeps calling idle,
    // and no call is held (a menu with an event loop of its own would keep
    // the one idle call that opened it until it closes).
    loop.reset_longest();
    const long ticks_before = loop.ticks();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
        usleep(10000);
    const long during = loop.ticks() - ticks_before;
    EXPECT_TRUE(popup_shown(before)) << "the menu closed by itself";
    // At 10 ms a tick about 200 calls; a tenth of that on a loaded machine.
    EXPECT_GE(during, 20) << "idle calls in two seconds with the menu open";
    EXPECT_LT(loop.longest_ms(), 1000) << "ms of the longest idle call with the menu open";
    // The menu still works: the item below is chosen, which writes effect type 2.
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", std::to_string(menu.first),
                          std::to_string(menu.second + 18), "sleep", "0.2", "click", "1"}),
              0);
    EXPECT_TRUE(within_30_s([&] { return !popup_shown(before); })) << "the menu did not close";
    usleep(200000);
    loop.stop();
    bool written = false;
    for (const auto& w : host_.writes)
        if (w.port == kMonoFirstParameterPort + pelorin::kEffectType && w.value == 2.0f)
            written = true;
    EXPECT_TRUE(written) << host_.writes.size() << " writes";
}

TEST_F(UiModule, AValueTypedIntoAReadoutReachesItsPort) {
    if (!XvfbServer::installed("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    const auto layout = editor_layout();
    // Two readouts, two values, each committed with Return: the entry takes
    // the keyboard when it opens, inside the host's window (managed or not).
    struct Case {
        const char* field;
        std::uint32_t parameter;
        const char* typed;
        float expected;
    };
    const Case cases[] = {
        {"_output_dry_level_parameter", pelorin::kDryMixLevel, "-12.5", -12.5f},
        {"_vibrato_one_delay_parameter", pelorin::kForwardVibratoDelay, "250", 250.0f},
    };
    HostLoop loop = mono_ui_on_host_loop();
    ASSERT_TRUE(loop.ok());
    ASSERT_TRUE(within_30_s([&] { return loop.ticks() >= 10; }));
    for (const Case& c : cases) {
        const auto at = screen_point(layout, c.field);
        const std::set<Window> before = popups();
        ASSERT_EQ(
            xvfb_->run({"xdotool", "mousemove", "--sync", std::to_string(at.first),
                        std::to_string(at.second), "click", "--repeat", "2", "--delay", "80", "1"}),
            0);
        ASSERT_TRUE(within_30_s([&] { return popup_shown(before); }))
            << c.field << ": the entry did not open";
        // It stays open (a focus change to the host's window closed it).
        usleep(300000);
        ASSERT_TRUE(popup_shown(before)) << c.field << ": the entry closed by itself";
        ASSERT_EQ(xvfb_->run({"xdotool", "key", "--delay", "30", "ctrl+a", "BackSpace"}), 0);
        ASSERT_EQ(xvfb_->run({"xdotool", "type", "--delay", "30", "--", c.typed}), 0);
        ASSERT_EQ(xvfb_->run({"xdotool", "key", "Return"}), 0);
        EXPECT_TRUE(within_30_s([&] { return !popup_shown(before); }))
            << c.field << ": Return did not close the entry";
    }
    usleep(200000);
    loop.stop();
    for (const Case& c : cases) {
        float last = NAN;
        for (const auto& w : host_.writes)
            if (w.port == kMonoFirstParameterPort + c.parameter)
                last = w.value;
        EXPECT_EQ(last, c.expected) << c.field;
    }
}

TEST_F(UiModule, TheTestsOwnWindowSearchesSurviveAWindowThatVanishes) {
    // Another client's window, gone by the time a search asks about it:
    // the request fails quietly inside a search (Xlib's default handler
    // would end the process on the BadWindow).
    Display* other = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(other, nullptr);
    const Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(other, gone);
    XSync(other, False);
    XDestroyWindow(other, gone);
    XSync(other, False);
    XCloseDisplay(other);
    const int dropped = VanishingWindows::dropped();
    {
        VanishingWindows::Scope scope(display_);
        XWindowAttributes a{};
        EXPECT_FALSE(XGetWindowAttributes(display_, gone, &a));
        XClassHint hint{};
        EXPECT_FALSE(XGetClassHint(display_, gone, &hint));
    }
    EXPECT_EQ(VanishingWindows::dropped(), dropped + 2);
}

TEST_F(UiModule, TheHostClosingItsWindowFirstIsNoFault) {
    // The host destroys its window (the editor's goes with it), sends a
    // value that makes the editor redraw, idles, then cleans up: no X error
    // may end the process (Xlib's default handler would).
    handle_ = instantiate("urn:pelorin:mono", PELORIN_UI_BUNDLE);
    ASSERT_NE(handle_, nullptr);
    for (int i = 0; i < 5; ++i)
        idle();
    XDestroyWindow(display_, parent_);
    XSync(display_, False);
    parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    for (int i = 0; i < 5; ++i) {
        const float value = -30.0f - i;
        descriptor_->port_event(handle_, kMonoFirstParameterPort + kDryLevel, sizeof value, 0,
                                &value);
        EXPECT_EQ(idle(), 0);
    }
    descriptor_->cleanup(handle_);
    handle_ = nullptr;
    EXPECT_TRUE(host_.errors.empty());
}

TEST_F(UiModule, OpensAndClosesTheEditorAHundredTimesLeavingNothingOnItsThread) {
    // On a UI thread of its own, whose run loop then shows what is left:
    // a listener of the editor or of the mirror stays there as a source.
    const CFStringRef gesture_mode = CFSTR("AUMirroredUnitGestureMode");
    CFRunLoopRunResult while_open = 0, after = 0, gestures_after = 0;
    std::string failure;
    std::thread ui_thread([&] {
        for (int round = 0; round < 100 && failure.empty(); ++round) {
            handle_ = instantiate(round % 2 ? "urn:pelorin:stereo" : "urn:pelorin:mono",
                                  PELORIN_UI_BUNDLE);
            if (handle_ == nullptr) {
                failure = "no UI in round " + std::to_string(round);
                break;
            }
            const float value = -10.0f;
            descriptor_->port_event(handle_, kMonoFirstParameterPort + 2 * (round % 2),
                                    sizeof value, 0, &value);
            idle();
            if (round == 0)
                while_open = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
            descriptor_->cleanup(handle_);
            handle_ = nullptr;
        }
        after = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
        gestures_after = CFRunLoopRunInMode(gesture_mode, 0.0, false);
    });
    ui_thread.join();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_NE(while_open, kCFRunLoopRunFinished); // the editor's listener is there
    EXPECT_EQ(after, kCFRunLoopRunFinished);
    EXPECT_EQ(gestures_after, kCFRunLoopRunFinished);
    EXPECT_TRUE(host_.errors.empty());
}

} // namespace
