// pelorin_ui.so as an LV2 host loads it: its descriptor, the real editor
// bundle it loads, touch and writes from a drag of the real editor under a
// private Xvfb, a missing layout, and opening and closing many times.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "tests/hosts/lv2/UridMap.h"
#include "tests/platform/AppKit/XvfbServer.h"

#include "platform/CoreFoundation/CFRunLoop.h"

#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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

class UiModule : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/pelorin_ui_module_XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            folder_ = pattern;
        // The editor's preferences go to a folder of the test's own.
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        module_ = dlopen(PELORIN_UI_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (XvfbServer::installed("Xvfb"))
            xvfb_ = new XvfbServer;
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
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        display_ = XOpenDisplay(xvfb_->display().c_str());
        ASSERT_NE(display_, nullptr);
        parent_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 900, 480, 0, 0, 0);
        XMapWindow(display_, parent_);
        XSync(display_, False);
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
    static inline XvfbServer* xvfb_ = nullptr;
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

TEST_F(UiModule, ADraggedReadoutTouchesItsPortAroundItsWrites) {
    if (!XvfbServer::installed("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    handle_ = instantiate("urn:pelorin:mono", PELORIN_UI_BUNDLE);
    ASSERT_NE(handle_, nullptr);
    for (int i = 0; i < 10; ++i)
        idle();
    // Where the "Dry Level" readout is, from the editor's own description.
    const fs::path layout = folder_ / "layout.json";
    ASSERT_EQ(xvfb_->run({"sh", "-c",
                          std::string("'") + PELORIN_PROGRAM + "' editor --layout > '" +
                              layout.string() + "'"}),
              0);
    std::ifstream in(layout);
    const auto json = nlohmann::json::parse(in);
    double x = -1, y = -1;
    for (const auto& c : json.at("controls"))
        if (c.at("field") == "_output_dry_level_parameter") {
            const auto& f = c.at("frame");
            x = f[0].get<double>() + f[2].get<double>() / 2;
            y = f[1].get<double>() + f[3].get<double>() / 2;
        }
    ASSERT_GE(x, 0);
    // The parent sits at the root's origin, the editor at the parent's.
    std::vector<std::string> drag = {
        "xdotool",   "mousemove", "--sync", std::to_string((int)x), std::to_string((int)y),
        "mousedown", "1"};
    for (int i = 1; i <= 5; ++i)
        drag.insert(drag.end(), {"mousemove", "--sync", std::to_string((int)x),
                                 std::to_string((int)y - 10 * i)});
    drag.insert(drag.end(), {"mouseup", "1"});
    ASSERT_EQ(xvfb_->run(drag), 0);
    for (int i = 0; i < 20 && host_.order.find('e') == std::string::npos; ++i) {
        idle();
        usleep(20000);
    }
    // Grabbed first, released last, writes of the dry level between.
    ASSERT_GE(host_.order.size(), 3u) << host_.order;
    EXPECT_EQ(host_.order.front(), 'b') << host_.order;
    EXPECT_EQ(host_.order.back(), 'e') << host_.order;
    EXPECT_EQ(host_.order.find('b', 1), std::string::npos) << host_.order;
    for (const auto& t : host_.touches)
        EXPECT_EQ(t.port, kMonoFirstParameterPort + kDryLevel);
    ASSERT_FALSE(host_.writes.empty());
    for (const auto& w : host_.writes)
        EXPECT_EQ(w.port, kMonoFirstParameterPort + kDryLevel);
    // 50 points up over -80 .. 0 dB (linear): -80 + 80 * 0.005 * 50 = -60 dB.
    EXPECT_FLOAT_EQ(host_.writes.back().value, -60.0f);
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
