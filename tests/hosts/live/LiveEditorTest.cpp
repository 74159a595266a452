// `pelorin live` with its editor open on a private Xvfb (and openbox when
// installed, as on a desktop), on a private dummy JACK server: a drag of
// the "Dry Level" readout with xdotool changes the gain of what comes out,
// as the readout's drag formula predicts. The wet signal is muted, so the
// output is the input (a constant 0.25 from the test's own client) times
// the dry gain.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "tests/hosts/live/LiveTestSupport.h"
#include "tests/hosts/lv2/support/WindowSearch.h"
#include "tests/platform/AppKit/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

using namespace live_test;

struct Frame {
    double x, y, w, h;
};

class LiveEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "xdotool", "jackd"})
            if (!XvfbServer::installed(program))
                GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        xvfb_ = std::make_unique<XvfbServer>("1280x1024x24");
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        if (XvfbServer::installed("openbox"))
            wm_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox"},
                                          std::vector<std::string>{"DISPLAY=" + xvfb_->display()},
                                          folder_.path() / "wm.log", folder_.path() / "wm.log");
        display_ = XOpenDisplay(xvfb_->display().c_str());
        ASSERT_NE(display_, nullptr);
        server_ = std::make_unique<JackServer>(folder_.path());
        ASSERT_TRUE(server_->ready()) << server_->log();
    }
    void TearDown() override {
        live_.reset();
        if (display_ != nullptr)
            XCloseDisplay(display_);
        server_.reset();
        wm_.reset();
        xvfb_.reset();
    }

    // The editor's top-level X window (WM_CLASS "pelorin", "Pelorin"), once it
    // is viewable.
    Window find_editor() {
        return find_viewable_window(display_, [](Window, const XClassHint& hint) {
            return hint.res_name && std::strcmp(hint.res_name, "pelorin") == 0;
        });
    }

    std::map<std::string, Frame> layout() {
        Child editor({PELORIN_PROGRAM, "editor", "--layout"}, {}, folder_.path() / "layout.json",
                     folder_.path() / "layout.err");
        EXPECT_EQ(editor.wait(30s), 0) << read_file(folder_.path() / "layout.err");
        std::map<std::string, Frame> frames;
        const auto json =
            nlohmann::json::parse(read_file(folder_.path() / "layout.json"), nullptr, false);
        if (!json.is_object())
            return frames;
        for (const auto& c : json.at("controls")) {
            const auto& f = c.at("frame");
            frames[c.at("field").get<std::string>()] = Frame{
                f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()};
        }
        return frames;
    }

    std::string logs() const {
        return "stdout:\n" + read_file(folder_.path() / "live.out") + "stderr:\n" +
               read_file(folder_.path() / "live.err");
    }

    TempFolder folder_;
    std::unique_ptr<XvfbServer> xvfb_;
    std::unique_ptr<Child> wm_;
    Display* display_ = nullptr;
    std::unique_ptr<JackServer> server_;
    std::unique_ptr<Child> live_;
};

TEST_F(LiveEditor, ADragInTheEditorChangesTheOutputsGainAsTheDragFormulaSays) {
    const auto frames = layout();
    ASSERT_TRUE(frames.count("_output_dry_level_parameter"));
    const Frame dry = frames.at("_output_dry_level_parameter");

    TestClient player(server_->name(), "le_player", 1), recorder(server_->name(), "le_rec", 1);
    ASSERT_TRUE(player.ok() && recorder.ok());
    constexpr float kInput = 0.25f;
    player.play({std::vector<float>(1, kInput)}, true);
    recorder.record(1024);
    ASSERT_TRUE(player.activate() && recorder.activate());
    player.start_at(player.now());
    live_ = std::make_unique<Child>(
        std::vector<std::string>{PELORIN_PROGRAM, "live", "--channels", "1", "--quiet",
                                 "--report", "--scale", "1", "--set", "wet_mix_level=-80", "--in",
                                 player.port("out", 0), "--out", recorder.port("in", 0)},
        std::vector<std::string>{server_->env(), "DISPLAY=" + xvfb_->display(),
                                 "HOME=" + folder_.path().string(),
                                 "XDG_CONFIG_HOME=" + (folder_.path() / "config").string()},
        folder_.path() / "live.out", folder_.path() / "live.err");
    Window editor = 0;
    ASSERT_TRUE(eventually([&] { return (editor = find_editor()) != 0 || !live_->running(); }))
        << logs();
    ASSERT_NE(editor, 0u) << logs();
    ASSERT_TRUE(eventually([&] { return recorder.connected(false); })) << logs();

    // The output's gain: one block recorded, from a block boundary on.
    auto gain = [&] {
        recorder.record_again(512);
        if (!eventually([&] { return recorder.recording_done(); }, 10s))
            return -1.0;
        const auto& r = recorder.recorded()[0];
        for (float x : r)
            if (x != r.front())
                return -2.0; // a gain that changes inside the block: not settled
        return static_cast<double>(r.front()) / kInput;
    };
    // Before the drag the dry level is its default, -80 dB: muted.
    EXPECT_EQ(gain(), 0.0) << logs();

    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, editor, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    x += static_cast<int>(dry.x + dry.w / 2);
    y += static_cast<int>(dry.y + dry.h / 2);
    // Press in the middle of the readout and drag 150 pixels up in steps of 10.
    constexpr int kSteps = 15, kStep = 10;
    std::vector<std::string> drag = {"xdotool",         "mousemove", "--sync", std::to_string(x),
                                     std::to_string(y), "mousedown", "1"};
    for (int i = 1; i <= kSteps; ++i)
        for (const std::string& a : {std::string("sleep"), std::string("0.03"),
                                     std::string("mousemove"), std::string("--sync"),
                                     std::to_string(x), std::to_string(y - i * kStep)})
            drag.push_back(a);
    drag.insert(drag.end(), {"sleep", "0.05", "mouseup", "1"});
    ASSERT_EQ(xvfb_->run(drag), 0);

    // The readout's drag: linear scale over -80 .. 0 dB, u += span * 0.005 *
    // (0.1 dx - dy) for each motion (dy in points, down positive; scale 1).
    double u = -80.0;
    for (int i = 0; i < kSteps; ++i)
        u += 80.0 * 0.005 * (0.1 * 0 - (-kStep));
    const double expected_db = std::clamp(u, -80.0, 0.0);
    ASSERT_DOUBLE_EQ(expected_db, -20.0);
    double measured_db = NAN, g = NAN;
    EXPECT_TRUE(eventually(
        [&] {
            g = gain();
            measured_db = g > 0.0 ? 20.0 * std::log10(g) : NAN;
            return std::fabs(measured_db - expected_db) <= 1e-3;
        },
        30s))
        << "measured " << measured_db << " dB (gain " << g << ")\n"
        << logs();
    // The editor's set reached the effect through the kit.
    EXPECT_NE(read_file(folder_.path() / "live.out").find("set 0 Dry Mix Level -20\n"),
              std::string::npos)
        << logs();
    live_->signal(SIGTERM);
    EXPECT_EQ(live_->wait(10s), 0) << logs();
}

} // namespace
