// The real editor embedded in a foreign top-level window, the way a host
// embeds it, on a private Xvfb (under openbox when PELORIN_TEST_WM asks):
// the test's own X connection plays the host and owns the top-level; xdotool
// double-clicks a readout, types a value and Return, and the engine's
// parameter takes it. A focus move to the host's window (which hosts and
// window managers make as they see clicks) does not close the entry; Escape,
// a click elsewhere in the editor and hiding the editor do.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "tests/editor/main_view/MainViewTestSupport.h"
#include "tests/platform/AppKit/XvfbWindowServerTest.h"

#include "editor/FNPelorinView.h"
#include "editor/FNPelorinViewFactory.h"
#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"

#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSXlibWindowServer.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using main_view_test::open_stereo_unit;

// Errors of the test's own look at windows (one that vanishes meanwhile)
// are answers: counted, never fatal.
int quiet_errors = 0;
int count_error(Display*, XErrorEvent*) {
    ++quiet_errors;
    return 0;
}

class EmbeddedEntry : public XvfbWindowServerTest {
  protected:
    // Room for the host's window with the editor in it.
    static void SetUpTestSuite() { start_xvfb("1024x768x24"); }

    void SetUp() override {
        XvfbWindowServerTest::SetUp();
        if (!connected())
            return;
        previous_handler_ = XSetErrorHandler(&count_error);
        ASSERT_NO_FATAL_FAILURE(open_stereo_unit(&unit_));

        // The host: a top-level window of a connection of its own.
        host_ = XOpenDisplay(xvfb_->display().c_str());
        ASSERT_NE(host_, nullptr);
        host_window_ = XCreateSimpleWindow(host_, DefaultRootWindow(host_), 20, 20, 900, 520, 0, 0,
                                           WhitePixel(host_, DefaultScreen(host_)));
        XStoreName(host_, host_window_, "test host");
        XSelectInput(host_, host_window_, StructureNotifyMask);
        XMapWindow(host_, host_window_);
        XSync(host_, False);
        ASSERT_TRUE(wait_for([&] { return viewable(host_, host_window_); }))
            << "the host's window never showed";

        FNPelorinViewFactory factory{NSBundle(PELORIN_EDITOR_RESOURCES)};
        std::unique_ptr<NSView> view = factory.uiViewForAudioUnit(unit_, CGSizeMake(0, 0));
        ASSERT_NE(view, nullptr);
        view_ = static_cast<FNPelorinView*>(view.get());
        const CGRect f = view->frame();
        height_ = f.size.height;
        window_ = std::make_unique<NSWindow>(CGRectMake(0, 0, f.size.width, f.size.height),
                                             NSWindowStyleMaskBorderless, NSBackingStoreBuffered,
                                             false, server_.get());
        window_->setNativeParent(host_window_);
        window_->setContentView(std::move(view));
        // As the LV2 UI does: shown, the keyboard left to the host.
        window_->orderFront(nullptr);
        ASSERT_TRUE(pump([&] {
            return window_->nativeHandle() &&
                   viewable(display(), static_cast<Window>(window_->nativeHandle()));
        })) << "the editor never showed inside the host's window";
    }

    void TearDown() override {
        window_.reset();
        server_.reset();
        if (host_)
            XCloseDisplay(host_);
        if (unit_)
            AudioComponentInstanceDispose(unit_);
        if (previous_handler_)
            XSetErrorHandler(previous_handler_);
    }

    Display* display() const { return static_cast<Display*>(server_->xDisplay()); }
    static bool viewable(Display* d, Window w) {
        XWindowAttributes a{};
        const bool ok = XGetWindowAttributes(d, w, &a) != 0;
        XSync(d, False);
        return ok && a.map_state == IsViewable;
    }
    static bool wait_for(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            usleep(10000);
        }
        return false;
    }
    // The editor's loop as a host's idle call runs it: X input, then the
    // run loop's work (the parameter events).
    bool pump(const std::function<bool()>& done, double seconds = 10) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            server_->waitAndProcess(0.02);
            CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
            if (done())
                return true;
        }
        return false;
    }
    void settle(double seconds = 0.3) {
        pump([] { return false; }, seconds);
    }
    float unit_value(std::uint32_t id) {
        float v = -12345;
        EXPECT_EQ(AudioUnitGetParameter(unit_, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    // The root pixel of a point of the editor (view coordinates, y up),
    // wherever the window manager put the host's window.
    std::pair<std::string, std::string> on_root(CGPoint p) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display(), static_cast<Window>(window_->nativeHandle()),
                              DefaultRootWindow(display()), static_cast<int>(p.x),
                              static_cast<int>(height_ - p.y), &x, &y, &child);
        return {std::to_string(x), std::to_string(y)};
    }
    int click(CGPoint p, int count = 1) {
        const auto [x, y] = on_root(p);
        // From the far corner, so that the synchronous move always moves.
        return xvfb_->run({"xdotool", "mousemove", "1000", "700", "mousemove", "--sync", x, y,
                           "click", "--repeat", std::to_string(count), "--delay", "80", "1"});
    }
    bool entry_open(FN_Pelorin_Parameter_Control_View& r) {
        FN_Pelorin_Pop_Up_Window* w = r.pop_up_window();
        return w && w->isKeyWindow() && w->nativeHandle() &&
               viewable(display(), static_cast<Window>(w->nativeHandle()));
    }
    void open_entry(FN_Pelorin_Parameter_Control_View& r) {
        const CGPoint corner = r.convertPointToView(r.bounds().origin, nullptr);
        ASSERT_EQ(click(CGPointMake(corner.x + 30, corner.y + 10), 2), 0);
        ASSERT_TRUE(pump([&] { return entry_open(r); }))
            << "the entry never opened: window " << (r.pop_up_window() != nullptr) << ", key "
            << (r.pop_up_window() && r.pop_up_window()->isKeyWindow()) << ", selected "
            << r.is_selected();
        // Whatever the host or the window manager does about the clicks
        // happens now; the entry must outlive it.
        settle();
        ASSERT_TRUE(entry_open(r)) << "the entry closed by itself";
    }
    int type(const std::string& text) {
        return xvfb_->run({"xdotool", "type", "--delay", "30", "--", text});
    }
    int key(const std::string& name) { return xvfb_->run({"xdotool", "key", name}); }

    XErrorHandler previous_handler_ = nullptr;
    main_view_test::PrivatePreferences preferences_;
    AudioComponentInstance unit_ = nullptr;
    Display* host_ = nullptr;
    Window host_window_ = 0;
    std::unique_ptr<NSWindow> window_;
    FNPelorinView* view_ = nullptr;
    CGFloat height_ = 0;
};

TEST_F(EmbeddedEntry, ATypedValueAndReturnSetTheParameter) {
    FN_Pelorin_Parameter_Control_View* dry = view_->_output_dry_level_parameter;
    ASSERT_NE(dry, nullptr);
    open_entry(*dry);
    ASSERT_EQ(type("-12.25"), 0);
    ASSERT_TRUE(pump([&] {
        return view_->_text_entry_popup_view->entry_field()->stringValue() == "-12.25";
    })) << "typed text never reached the entry: "
        << view_->_text_entry_popup_view->entry_field()->stringValue();
    ASSERT_EQ(key("Return"), 0);
    ASSERT_TRUE(pump([&] { return dry->pop_up_window() == nullptr; }));
    ASSERT_TRUE(pump([&] { return unit_value(0) == -12.25f; })) << unit_value(0);
    EXPECT_EQ(dry->current_value(), -12.25);
}

TEST_F(EmbeddedEntry, AFocusMoveToTheHostsWindowDoesNotCloseTheEntry) {
    FN_Pelorin_Parameter_Control_View* wet = view_->_output_wet_level_parameter;
    ASSERT_NE(wet, nullptr);
    open_entry(*wet);
    // The host gives the keyboard to its own top-level, an ancestor of the
    // editor, as GTK hosts and window managers do on a click.
    XSetInputFocus(host_, host_window_, RevertToParent, CurrentTime);
    XSync(host_, False);
    settle();
    ASSERT_TRUE(entry_open(*wet)) << "the entry closed when the host took the focus";
    ASSERT_EQ(type("-3"), 0);
    ASSERT_EQ(key("Return"), 0);
    ASSERT_TRUE(pump([&] { return unit_value(1) == -3.0f; }))
        << "typed text did not reach the entry: " << unit_value(1);
    EXPECT_EQ(wet->pop_up_window(), nullptr);
}

TEST_F(EmbeddedEntry, EscapeAClickElsewhereAndHidingTheEditorCloseIt) {
    FN_Pelorin_Parameter_Control_View* dry = view_->_output_dry_level_parameter;
    ASSERT_NE(dry, nullptr);
    const float before = unit_value(0);
    open_entry(*dry);
    ASSERT_EQ(type("-5"), 0);
    ASSERT_EQ(key("Escape"), 0);
    ASSERT_TRUE(pump([&] { return dry->pop_up_window() == nullptr; })) << "Escape";
    // A click on the editor's background, away from every control.
    open_entry(*dry);
    ASSERT_EQ(click(CGPointMake(3, 3)), 0);
    ASSERT_TRUE(pump([&] { return dry->pop_up_window() == nullptr; })) << "a click elsewhere";
    // The host hides the editor.
    open_entry(*dry);
    const Window entry = static_cast<Window>(dry->pop_up_window()->nativeHandle());
    window_->orderOut(nullptr);
    ASSERT_TRUE(pump([&] { return dry->pop_up_window() == nullptr; })) << "hiding the editor";
    settle(0.1);
    EXPECT_FALSE(viewable(display(), entry)) << "the entry's window stays on the screen";
    EXPECT_EQ(unit_value(0), before);
}

TEST_F(EmbeddedEntry, TheHostHidingItsWindowClosesTheEntry) {
    FN_Pelorin_Parameter_Control_View* dry = view_->_output_dry_level_parameter;
    ASSERT_NE(dry, nullptr);
    open_entry(*dry);
    const Window entry = static_cast<Window>(dry->pop_up_window()->nativeHandle());
    // The host unmaps its own window, which tells the editor's nothing.
    XUnmapWindow(host_, host_window_);
    XSync(host_, False);
    ASSERT_TRUE(pump([&] { return dry->pop_up_window() == nullptr; }))
        << "the entry stays open over a hidden editor";
    settle(0.1);
    EXPECT_FALSE(viewable(display(), entry));
    // The keyboard is free again: another client can take it.
    EXPECT_EQ(XGrabKeyboard(host_, DefaultRootWindow(host_), False, GrabModeAsync, GrabModeAsync,
                            CurrentTime),
              GrabSuccess)
        << "the closed entry still holds the keyboard";
    XUngrabKeyboard(host_, CurrentTime);
    XSync(host_, False);
}

TEST_F(EmbeddedEntry, DestroyingTheEditorWithTheEntryOpenTakesItAway) {
    FN_Pelorin_Parameter_Control_View* dry = view_->_output_dry_level_parameter;
    ASSERT_NE(dry, nullptr);
    open_entry(*dry);
    const Window entry = static_cast<Window>(dry->pop_up_window()->nativeHandle());
    // As a host closing the UI: the window goes, with the view inside.
    window_.reset();
    view_ = nullptr;
    server_->processEvents();
    XWindowAttributes a{};
    quiet_errors = 0;
    const bool exists = XGetWindowAttributes(host_, entry, &a) != 0;
    XSync(host_, False);
    EXPECT_FALSE(exists && a.map_state == IsViewable) << "the entry's window outlived the editor";
    EXPECT_EQ(XGrabKeyboard(host_, DefaultRootWindow(host_), False, GrabModeAsync, GrabModeAsync,
                            CurrentTime),
              GrabSuccess)
        << "the entry's grab outlived the editor";
    XUngrabKeyboard(host_, CurrentTime);
    XSync(host_, False);
}

} // namespace
