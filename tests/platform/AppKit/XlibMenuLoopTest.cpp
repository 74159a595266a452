// An open pop-up menu of the Xlib window server under a private Xvfb: the
// menu has no loop of its own (opening it returns at once), so the thread's
// run loop keeps delivering timers and signalled sources (the way parameter
// events arrive) while it is open, whether the server sits on that run loop
// or a host pumps it; and a menu that cannot hold the pointer closes by
// itself.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "XvfbWindowServerTest.h"

#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSPopUpMenuWindow.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSXlibWindowServer.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

class XlibMenuLoop : public XvfbWindowServerTest {
  protected:
    void SetUp() override {
        XvfbWindowServerTest::SetUp();
        if (!connected())
            return;
        // Screen 640 x 480; window (100, 100, 200, 150) lies on the root at
        // x 100, y 230; the button at (130, 10) of 60 x 20 has its centre on
        // the root at (260, 360).
        window_ =
            std::make_unique<NSWindow>(CGRectMake(100, 100, 200, 150), NSWindowStyleMaskTitled,
                                       NSBackingStoreBuffered, false, server_.get());
        button_ = static_cast<NSPopUpButton*>(window_->contentView()->addSubview(
            std::make_unique<NSPopUpButton>(CGRectMake(130, 10, 60, 20))));
        for (const char* t : {"None", "Panner", "Tremolo"})
            button_->addItemWithTitle(t);
        window_->makeKeyAndOrderFront(nullptr);
        ASSERT_TRUE(pump([&] { return window_->isKeyWindow(); }));
    }

    void TearDown() override {
        window_.reset();
        server_.reset();
    }

    // The server on the run loop, or a host's own loop as the LV2 UI's idle
    // call runs it: X input, then the run loop's pending work.
    bool pump(const std::function<bool()>& done, bool on_run_loop = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (on_run_loop) {
                CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false);
            } else {
                server_->waitAndProcess(0.02);
                CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
            }
            if (done())
                return true;
        }
        return false;
    }

    bool menu_is_open() const {
        for (NSWindow* w : server_->windows())
            if (dynamic_cast<NSPopUpMenuWindow*>(w))
                return true;
        return false;
    }

    std::unique_ptr<NSWindow> window_;
    NSPopUpButton* button_ = nullptr;
};

// What the run loop did while the menu was open. Once it has served both
// the timer and the source there, the timer's callback has the menu closed
// with a press outside every window of ours.
struct LoopWork {
    enum Closer { kNobody, kTheTimer, kTheWatchdog };
    std::function<bool()> menu_open;
    std::function<pid_t()> close_menu; // starts the press; xdotool's process id
    int ticks_in_menu = 0;
    std::atomic<bool> performed_in_menu{false};
    std::atomic<int> closer{kNobody};
    std::atomic<pid_t> close_process{-1};

    // Whoever claims the close first starts it.
    void close_once(Closer who) {
        int nobody = kNobody;
        if (closer.compare_exchange_strong(nobody, who))
            close_process = close_menu();
    }
};

void count_tick(CFRunLoopTimerRef, void* info) {
    auto* w = static_cast<LoopWork*>(info);
    if (!w->menu_open())
        return;
    ++w->ticks_in_menu;
    if (w->ticks_in_menu >= 5 && w->performed_in_menu)
        w->close_once(LoopWork::kTheTimer);
}

void perform_source(void* info) {
    auto* w = static_cast<LoopWork*>(info);
    if (w->menu_open())
        w->performed_in_menu = true;
}

TEST_F(XlibMenuLoop, TheRunLoopKeepsRunningWhileAMenuIsOpen) {
    for (bool scheduled : {true, false}) {
        SCOPED_TRACE(scheduled ? "server on the run loop" : "server pumped by the host");
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        if (scheduled)
            server_->scheduleInRunLoop(loop, kCFRunLoopDefaultMode);
        LoopWork work;
        work.menu_open = [this] { return menu_is_open(); };
        CFRunLoopTimerContext tc{0, &work, nullptr, nullptr, nullptr};
        CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
            kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + 0.05, 0.05, 0, 0, count_tick, &tc);
        CFRunLoopAddTimer(loop, timer, kCFRunLoopDefaultMode);
        CFRunLoopSourceContext sc{};
        sc.info = &work;
        sc.perform = perform_source;
        CFRunLoopSourceRef source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &sc);
        CFRunLoopAddSource(loop, source, kCFRunLoopDefaultMode);
        // Open the menu on the button (it opens as the press is taken, in the
        // pump below); the timer closes it once the run loop has served the
        // timer and the source in it. Should the run loop stand still in the
        // menu, another thread closes it after a long wait, so that the
        // checks below fail instead of the test hanging.
        work.close_menu = [] {
            return xvfb_->spawn({"xdotool", "mousemove", "20", "20", "click", "1"});
        };
        ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", "260", "360", "click", "1"}), 0);
        // Another thread signals the source while the menu is up, as a
        // parameter change from the host would.
        std::atomic<bool> stop{false};
        std::thread signaller([&] {
            while (!stop) {
                CFRunLoopSourceSignal(source);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        std::atomic<bool> pumped{false};
        std::thread watchdog([&] {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!pumped && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!pumped)
                work.close_once(LoopWork::kTheWatchdog);
        });
        bool opened = false;
        const bool closed = pump(
            [&] {
                opened = opened || work.ticks_in_menu > 0;
                return opened && !menu_is_open();
            },
            scheduled);
        pumped = true;
        watchdog.join();
        EXPECT_NE(work.closer.load(), LoopWork::kTheWatchdog)
            << "the run loop did not serve the timer and the source in the menu";
        if (work.closer.load() != LoopWork::kNobody) {
            EXPECT_EQ(XvfbServer::wait(work.close_process), 0);
        }
        stop = true;
        signaller.join();
        EXPECT_TRUE(closed) << "the menu never opened or never closed";
        EXPECT_GE(work.ticks_in_menu, 5);
        EXPECT_TRUE(work.performed_in_menu);
        EXPECT_EQ(button_->indexOfSelectedItem(), 0) << "closed without a choice";
        CFRunLoopRemoveSource(loop, source, kCFRunLoopDefaultMode);
        CFRelease(source);
        CFRunLoopTimerInvalidate(timer);
        CFRelease(timer);
        if (scheduled)
            server_->unscheduleFromRunLoop();
    }
}

TEST_F(XlibMenuLoop, OpeningAMenuReturnsAtOnceAndItsCloseIsReported) {
    int closes = 0;
    bool chose = true;
    ASSERT_TRUE(button_->performClickWithFrame(button_->bounds(), button_, [&](bool chosen) {
        ++closes;
        chose = chosen;
    }));
    // Back here with the menu still open: nothing ran a loop inside the call.
    EXPECT_TRUE(menu_is_open());
    EXPECT_TRUE(server_->isMenuOpen());
    EXPECT_EQ(closes, 0);
    // A second menu does not open over the first.
    EXPECT_FALSE(button_->performClickWithFrame(button_->bounds(), button_));
    // The menu shows and holds the pointer in the ordinary event handling;
    // a press outside every window of ours closes it without a choice.
    ASSERT_TRUE(pump([&] {
        for (NSWindow* w : server_->windows())
            if (dynamic_cast<NSPopUpMenuWindow*>(w) && w->nativeHandle()) {
                XWindowAttributes a{};
                return XGetWindowAttributes(static_cast<Display*>(server_->xDisplay()),
                                            static_cast<Window>(w->nativeHandle()), &a) &&
                       a.map_state == IsViewable;
            }
        return false;
    }));
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "20", "20", "click", "1"}), 0);
    ASSERT_TRUE(pump([&] { return closes == 1; }));
    EXPECT_FALSE(chose);
    EXPECT_FALSE(server_->isMenuOpen());
    EXPECT_EQ(button_->indexOfSelectedItem(), 0);
}

TEST_F(XlibMenuLoop, AMenuThatCannotHoldThePointerClosesByItself) {
    // Another client holds the pointer, as a host's own menu might.
    Display* other = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync,
                           GrabModeAsync, 0, 0, CurrentTime),
              GrabSuccess);
    XSync(other, False);
    const auto start = std::chrono::steady_clock::now();
    int closes = 0;
    bool chose = true;
    ASSERT_TRUE(button_->performClickWithFrame(button_->bounds(), button_, [&](bool chosen) {
        ++closes;
        chose = chosen;
    }));
    ASSERT_TRUE(pump([&] { return closes == 1; }));
    const double held =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // It gives up after about a second instead of waiting for a press that
    // can never come; the bound only tells a give-up from a hang.
    EXPECT_LT(held, 8.0);
    EXPECT_FALSE(chose);
    EXPECT_FALSE(menu_is_open());
    EXPECT_EQ(button_->indexOfSelectedItem(), 0);
    XUngrabPointer(other, CurrentTime);
    XCloseDisplay(other);
}

} // namespace
