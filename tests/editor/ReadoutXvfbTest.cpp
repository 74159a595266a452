// The readout and its pop-up entry in real X windows on a private Xvfb,
// driven by xdotool: a click selects, a drag and the wheel move the value,
// a double click opens the entry at the readout's lower-left corner on the
// screen, typed text and Return complete it, a refused number keeps it open,
// a click elsewhere closes it. Skipped when Xvfb or xdotool is missing.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "tests/platform/AppKit/XvfbWindowServerTest.h"

#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "platform/AppKit/NSTextField.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSXlibWindowServer.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using View = FN_Pelorin_Parameter_Control_View;

class Calls : public NSObject {
  public:
    void value(NSObject*) { log.push_back("value"); }
    void selected(NSObject*) { log.push_back("selected"); }
    void began(NSObject*) { log.push_back("began"); }
    void ended(NSObject*) { log.push_back("ended"); }
    int count(const char* what) const {
        int n = 0;
        for (const auto& s : log)
            n += s == what;
        return n;
    }
    std::vector<std::string> log;
};

// Screen 640 x 480. Window frame (100, 100, 300, 200): its X top-left at
// (100, 480 - 300 = 180) without a window manager (one may move it: points
// on the root count from where it really is). The readout at (20, 30),
// 175 x 36, in it.
class ReadoutOnX : public XvfbWindowServerTest {
  protected:
    void SetUp() override {
        XvfbWindowServerTest::SetUp();
        if (!connected())
            return;
        window_ =
            std::make_unique<NSWindow>(CGRectMake(100, 100, 300, 200), NSWindowStyleMaskTitled,
                                       NSBackingStoreBuffered, false, server_.get());
        readout_ = static_cast<View*>(window_->contentView()->addSubview(
            std::make_unique<View>(CGRectMake(20, 30, 175, 36))));
        pop_up_ = std::make_unique<FN_Pelorin_Pop_Up_View>(CGRectMake(0, 0, 110, 44));
        auto field = std::make_unique<NSTextField>(CGRectMake(8, 20, 94, 18));
        field->setFormatter(std::make_unique<NSNumberFormatter>());
        field->setDrawsBackground(true);
        field->setTarget(pop_up_.get());
        field->setAction(NSSel(&FN_Pelorin_Pop_Up_View::done_editing));
        pop_up_->set_entry_field(static_cast<NSTextField*>(pop_up_->addSubview(std::move(field))));
        readout_->set_pop_up_view(pop_up_.get());
        readout_->set_values_minimum(-80, 0, -40, 0);
        readout_->set_current_value(-40);
        readout_->set_callback(NSSel(&Calls::value), &calls_);
        readout_->set_selection_callback(NSSel(&Calls::selected), &calls_);
        readout_->set_gesture_callbacks(NSSel(&Calls::began), NSSel(&Calls::ended), &calls_);
        window_->makeKeyAndOrderFront(nullptr);
        ASSERT_TRUE(pump([&] { return window_->isKeyWindow() && focus_is(*window_); }))
            << "the window never got the keyboard focus";
    }

    void TearDown() override {
        readout_ = nullptr;
        window_.reset();
        pop_up_.reset();
        server_.reset();
    }

    bool pump(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            server_->waitAndProcess(0.02);
            if (done())
                return true;
        }
        return false;
    }
    // Runs whatever X input is still coming for a moment.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        while (std::chrono::steady_clock::now() < until)
            server_->waitAndProcess(0.01);
    }

    Display* display() const { return static_cast<Display*>(server_->xDisplay()); }
    bool focus_is(const NSWindow& w) const {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display(), &focus, &revert);
        return focus == static_cast<Window>(w.nativeHandle());
    }
    // Where the window's top-left pixel is on the root.
    std::pair<int, int> window_on_root() const {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display(), static_cast<Window>(window_->nativeHandle()),
                              DefaultRootWindow(display()), 0, 0, &x, &y, &child);
        return {x, y};
    }
    // Root pixel of a point of the readout (y up).
    std::string rx(double x) const {
        return std::to_string(static_cast<int>(window_on_root().first + 20 + x));
    }
    std::string ry(double y) const {
        return std::to_string(static_cast<int>(window_on_root().second + 200 - 30 - y));
    }
    // Runs xdotool. A "--sync" move waits for the pointer to move, so a
    // command that starts with one starts from the far corner: a move to
    // where the pointer already is would never report. (Later moves of a
    // command go elsewhere by design.)
    int run(std::vector<std::string> args) {
        if (args.size() > 2 && args[1] == "mousemove" && args[2] == "--sync")
            args.insert(args.begin() + 1, {"mousemove", "639", "479"});
        return xvfb_->run(std::move(args));
    }

    bool entry_shown() {
        FN_Pelorin_Pop_Up_Window* w = readout_->pop_up_window();
        if (!w || !w->nativeHandle() || !w->isKeyWindow() || !focus_is(*w))
            return false;
        XWindowAttributes a{};
        return XGetWindowAttributes(display(), static_cast<Window>(w->nativeHandle()), &a) &&
               a.map_state == IsViewable;
    }
    void open_entry() {
        ASSERT_EQ(run({"xdotool", "mousemove", "--sync", rx(60), ry(18), "click", "--repeat", "2",
                       "--delay", "60", "1"}),
                  0);
        ASSERT_TRUE(pump([&] { return entry_shown(); })) << "the entry never showed with the focus";
    }

    std::unique_ptr<NSWindow> window_;
    std::unique_ptr<FN_Pelorin_Pop_Up_View> pop_up_;
    View* readout_ = nullptr;
    Calls calls_;
};

TEST_F(ReadoutOnX, AClickSelectsADragAndTheWheelMoveTheValue) {
    ASSERT_EQ(run({"xdotool", "mousemove", "--sync", rx(30), ry(10), "click", "1"}), 0);
    ASSERT_TRUE(pump([&] { return readout_->is_selected(); }));
    EXPECT_EQ(calls_.log, std::vector<std::string>{"selected"});
    // 10 pixels up (at scale 1, 10 points): 80 * 0.005 * 10 = +4, in steps.
    ASSERT_EQ(
        run({"xdotool", "mousemove", "--sync", rx(60), ry(10), "mousedown", "1", "mousemove",
             "--sync", rx(60), ry(15), "mousemove", "--sync", rx(60), ry(20), "mouseup", "1"}),
        0);
    ASSERT_TRUE(pump([&] { return calls_.count("ended") == 1; }));
    EXPECT_NEAR(readout_->current_value(), -36, 1e-9);
    EXPECT_GE(calls_.count("value"), 2);
    EXPECT_EQ(calls_.log[1], "began");
    // Wheel up twice (button 4): 80 * 0.002 each.
    ASSERT_EQ(run({"xdotool", "click", "4", "click", "4"}), 0);
    ASSERT_TRUE(pump([&] { return calls_.count("value") >= 4; }));
    settle();
    EXPECT_NEAR(readout_->current_value(), -36 + 2 * 0.16, 1e-9);
}

TEST_F(ReadoutOnX, TheEntryOpensAtTheCornerAndTakesTypedNumbers) {
    open_entry();
    FN_Pelorin_Pop_Up_Window* w = readout_->pop_up_window();
    ASSERT_NE(w, nullptr);
    // The entry's X window: its bottom-left at the readout's, on the root:
    // x 100 + 20, top y 480 - (100 + 30) - 44 where the window manager (if
    // any) left the window where it asked to be.
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display(), static_cast<Window>(w->nativeHandle()),
                          DefaultRootWindow(display()), 0, 0, &x, &y, &child);
    const auto [wx, wy] = window_on_root();
    EXPECT_EQ(x, wx + 20);
    EXPECT_EQ(y, wy + 200 - 30 - 44);
    XWindowAttributes a{};
    XGetWindowAttributes(display(), static_cast<Window>(w->nativeHandle()), &a);
    EXPECT_EQ(a.width, 110);
    EXPECT_EQ(a.height, 44);
    EXPECT_TRUE(a.override_redirect) << "a borderless child is placed exactly";
    // The field shows the value with everything selected: typing replaces it.
    EXPECT_EQ(pop_up_->entry_field()->stringValue(), "-40.0000");
    ASSERT_EQ(run({"xdotool", "type", "--delay", "20", "--", "-12.5"}), 0);
    ASSERT_TRUE(pump([&] { return pop_up_->entry_field()->stringValue() == "-12.5"; }))
        << pop_up_->entry_field()->stringValue();
    ASSERT_EQ(run({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(pump([&] { return readout_->pop_up_window() == nullptr; }));
    EXPECT_EQ(readout_->current_value(), -12.5);
    EXPECT_EQ(calls_.count("value"), 1);
    EXPECT_EQ(calls_.log.back(), "ended");
    ASSERT_TRUE(pump([&] { return window_->isKeyWindow() && focus_is(*window_); }))
        << "the editor's window takes the keyboard back";
}

TEST_F(ReadoutOnX, ARefusedNumberKeepsTheEntryAndAClickElsewhereClosesIt) {
    open_entry();
    ASSERT_EQ(run({"xdotool", "type", "--delay", "20", "25"}), 0);
    ASSERT_EQ(run({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(pump([&] { return !pop_up_->refusal_message().empty(); }));
    settle();
    EXPECT_NE(readout_->pop_up_window(), nullptr) << "the entry stays open";
    EXPECT_EQ(readout_->current_value(), -40);
    // Home, an arrow key and Backspace edit inside the text: "25" -> "-25"
    // with the insertion point after the 2 -> "-5".
    ASSERT_EQ(run({"xdotool", "key", "--delay", "20", "Home", "minus", "Right", "BackSpace"}), 0);
    ASSERT_TRUE(pump([&] { return pop_up_->entry_field()->stringValue() == "-5"; }))
        << pop_up_->entry_field()->stringValue();
    EXPECT_TRUE(pop_up_->refusal_message().empty()) << "typing hides the message";
    // A click in the editor's window, away from the entry, cancels it.
    ASSERT_EQ(run({"xdotool", "mousemove", "--sync", rx(250), ry(150), "click", "1"}), 0);
    ASSERT_TRUE(pump([&] { return readout_->pop_up_window() == nullptr; }));
    EXPECT_EQ(readout_->current_value(), -40);
    EXPECT_EQ(calls_.count("value"), 0);
    EXPECT_EQ(calls_.count("ended"), 1);
    // Escape cancels the next one.
    open_entry();
    ASSERT_EQ(run({"xdotool", "key", "Escape"}), 0);
    ASSERT_TRUE(pump([&] { return readout_->pop_up_window() == nullptr; }));
    EXPECT_EQ(calls_.count("value"), 0);
}

} // namespace
