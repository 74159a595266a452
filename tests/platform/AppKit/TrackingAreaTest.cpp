// Tracking areas: entered and exited events as the pointer moves, drags,
// leaves the window, and as views and areas come and go.
#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSTrackingArea.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records what its tracking areas tell it: "in:<tag>", "out:<tag>",
// "move:<tag>" with the tag from the area's userInfo.
class Tracker : public NSView {
  public:
    using NSView::NSView;
    void mouseEntered(const NSEvent& e) override { log.push_back("in:" + tag(e)); }
    void mouseExited(const NSEvent& e) override { log.push_back("out:" + tag(e)); }
    void mouseMoved(const NSEvent&) override { log.push_back("move"); }
    std::vector<std::string> log;

  private:
    static std::string tag(const NSEvent& e) {
        return e.userData() ? *static_cast<std::string*>(e.userData()) : "?";
    }
};

class Tracking : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<NSWindow>(CGRectMake(0, 0, 300, 200), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false, &server);
        view = static_cast<Tracker*>(window->contentView()->addSubview(
            std::make_unique<Tracker>(CGRectMake(50, 50, 100, 60))));
        window->makeKeyAndOrderFront(nullptr);
    }
    void add(CGRect r, NSTrackingAreaOptions o, std::string* tag) {
        view->addTrackingArea(std::make_unique<NSTrackingArea>(r, o, view, tag));
    }
    void move(double x, double y) { server.postMouseMoved(*window, CGPointMake(x, y), t += 0.1); }
    NSOffscreenWindowServer server;
    std::unique_ptr<NSWindow> window;
    Tracker* view = nullptr;
    double t = 1;
    std::string a = "a", b = "b";
};

TEST_F(Tracking, MovesInAndOutOfAreasTellTheirOwner) {
    // Area a: the left half of the view; b: the whole view, by its bounds.
    add(CGRectMake(0, 0, 50, 60), NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways, &a);
    add(CGRectZero,
        NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways | NSTrackingInVisibleRect, &b);
    struct Step {
        double x, y;
        std::vector<std::string> adds;
    };
    const Step steps[] = {
        {10, 10, {}},               // outside
        {60, 60, {"in:a", "in:b"}}, // into the left half
        {70, 70, {}},               // still there
        {120, 70, {"out:a"}},       // the right half: only b
        {160, 70, {"out:b"}},       // out
        {149, 109, {"in:b"}},       // the top right corner, inside
    };
    std::vector<std::string> want;
    for (const Step& s : steps) {
        move(s.x, s.y);
        want.insert(want.end(), s.adds.begin(), s.adds.end());
        EXPECT_EQ(view->log, want) << s.x << ", " << s.y;
    }
    // Leaving the window leaves every area.
    server.postMouseExited(*window, CGPointMake(149, 109), t += 0.1);
    want.push_back("out:b");
    EXPECT_EQ(view->log, want);
    // A visible-rect area follows the view's size.
    view->setFrameSize(CGSizeMake(200, 60));
    move(240, 70);
    want.push_back("in:b");
    EXPECT_EQ(view->log, want);
}

TEST_F(Tracking, DragsWaitForTheReleaseUnlessTheAreaAsks) {
    add(CGRectMake(0, 0, 100, 60), NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways, &a);
    add(CGRectMake(0, 0, 100, 60),
        NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways | NSTrackingEnabledDuringMouseDrag,
        &b);
    server.postMouseDown(*window, CGPointMake(10, 10), t += 1);
    server.postMouseDragged(*window, CGPointMake(60, 60), t += 0.1);
    EXPECT_EQ(view->log, std::vector<std::string>{"in:b"});
    server.postMouseDragged(*window, CGPointMake(200, 60), t += 0.1);
    EXPECT_EQ(view->log, (std::vector<std::string>{"in:b", "out:b"}));
    server.postMouseDragged(*window, CGPointMake(70, 70), t += 0.1);
    server.postMouseUp(*window, CGPointMake(70, 70), t += 0.1);
    EXPECT_EQ(view->log, (std::vector<std::string>{"in:b", "out:b", "in:b", "in:a"}));
}

TEST_F(Tracking, AreasActiveInTheKeyWindowSleepOutsideIt) {
    add(CGRectMake(0, 0, 100, 60), NSTrackingMouseEnteredAndExited | NSTrackingActiveInKeyWindow,
        &a);
    NSWindow other(CGRectMake(400, 0, 100, 100), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                   false, &server);
    other.makeKeyAndOrderFront(nullptr);
    move(60, 60);
    EXPECT_TRUE(view->log.empty());
    window->makeKeyWindow();
    move(61, 61);
    EXPECT_EQ(view->log, std::vector<std::string>{"in:a"});
}

TEST_F(Tracking, MovedEventsReachAreasThatAskWithoutTheWindowsSetting) {
    add(CGRectMake(0, 0, 100, 60), NSTrackingMouseMoved | NSTrackingActiveAlways, &a);
    EXPECT_FALSE(window->acceptsMouseMovedEvents());
    move(60, 60);
    move(62, 61);
    move(200, 61);
    EXPECT_EQ(view->log, (std::vector<std::string>{"move", "move"}));
}

TEST_F(Tracking, HiddenRemovedAndDestroyedViewsAreForgotten) {
    add(CGRectMake(0, 0, 100, 60), NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways, &a);
    move(60, 60);
    view->setHidden(true);
    move(61, 61);
    view->setHidden(false);
    move(62, 62);
    EXPECT_EQ(view->log, (std::vector<std::string>{"in:a", "in:a"}))
        << "hidden, the view's area is left quietly; shown again it is entered anew";
    // An area removed while the pointer is in it is forgotten.
    view->removeTrackingArea(view->trackingAreas().at(0));
    EXPECT_TRUE(view->trackingAreas().empty());
    server.postMouseExited(*window, CGPointMake(62, 62), t += 0.1);
    EXPECT_EQ(view->log.size(), 2u);
    // A view destroyed with the pointer in its area is never told again.
    add(CGRectMake(0, 0, 100, 60), NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways, &b);
    move(63, 63);
    ASSERT_EQ(view->log.back(), "in:b");
    view->removeFromSuperview().reset();
    server.postMouseExited(*window, CGPointMake(63, 63), t += 0.1);
    move(64, 64);
}

} // namespace
