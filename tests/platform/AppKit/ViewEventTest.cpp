/*
 * Feeds pointer, wheel and key events to windows on an off-screen server and checks which view
 * receives them, with what local point, click count or deltas. The fixture puts one recording view
 * inside another; events are posted in window points, y up, and the views append what reaches them
 * to `seen`. A press picks the view that also gets the drags and the release, so the order of
 * posts matters within a test. Event times are arguments, so click timing does not hang on the
 * real clock.
 */
#include "RecordingView.h"

#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Window at (100, 200) on the screen, 300 x 200; content holds an outer view
// at (50, 40) of 200 x 120, which holds an inner one at (10, 20) of 60 x 30.
class ViewEvents : public ::testing::Test {
  protected:
    // Ownership goes up the tree: the outer view takes the inner one, then the window's content
    // view takes the outer one. The pointers that addSubview returns are kept because the
    // unique_ptrs are empty after the moves.
    void SetUp() override {
        window = std::make_unique<NSWindow>(CGRectMake(100, 200, 300, 200), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false, &server);
        auto o = std::make_unique<RecordingView>(CGRectMake(50, 40, 200, 120), true);
        auto i = std::make_unique<RecordingView>(CGRectMake(10, 20, 60, 30), true);
        inner = static_cast<RecordingView*>(o->addSubview(std::move(i)));
        outer = static_cast<RecordingView*>(window->contentView()->addSubview(std::move(o)));
        window->makeKeyAndOrderFront(nullptr);
    }
    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the window was given this server's address.
    NSOffscreenWindowServer server;
    std::unique_ptr<NSWindow> window;
    // Borrowed, like the inner pointer below; the window's view tree owns both views, so they are
    // valid only while they stay in it.
    RecordingView* outer = nullptr;
    RecordingView* inner = nullptr;
};

TEST_F(ViewEvents, CoordinatesConvertWithYUp) {
    // Inner view origin in the window: 50 + 10, 40 + 20.
    const CGPoint w = inner->convertPointToView(CGPointMake(0, 0), nullptr);
    EXPECT_DOUBLE_EQ(w.x, 60);
    EXPECT_DOUBLE_EQ(w.y, 60);
    // With a null view the point is in window coordinates: (65, 70) less the inner origin (60, 60)
    // gives (5, 10).
    const CGPoint back = inner->convertPointFromView(CGPointMake(65, 70), nullptr);
    EXPECT_DOUBLE_EQ(back.x, 5);
    EXPECT_DOUBLE_EQ(back.y, 10);
    // Between two views the window plays no part in the sum: (1, 2) in the inner view plus its
    // frame origin (10, 20) is (11, 22) in the outer one.
    const CGPoint across = outer->convertPointFromView(CGPointMake(1, 2), inner);
    EXPECT_DOUBLE_EQ(across.x, 11);
    EXPECT_DOUBLE_EQ(across.y, 22);
    const CGPoint screen = window->convertPointToScreen(CGPointMake(60, 60));
    EXPECT_DOUBLE_EQ(screen.x, 160);
    EXPECT_DOUBLE_EQ(screen.y, 260);
    // A bounds origin shifts what the subviews' frames mean.
    outer->setBoundsOrigin(CGPointMake(5, 5));
    // The outer view's left edge now stands for x = 5, so the inner frame at x = 10 lies 5 points
    // from it: 50 + 10 - 5 = 55.
    EXPECT_DOUBLE_EQ(inner->convertPointToView(CGPointMake(0, 0), nullptr).x, 55);
}

TEST_F(ViewEvents, HitTestingFindsTheDeepestView) {
    NSView* content = window->contentView();
    // In window points the inner view covers 60..120 by 60..90 and the outer one 50..250 by
    // 40..160, so this point is in both and the deeper view wins.
    EXPECT_EQ(content->hitTest(CGPointMake(65, 70)), inner);
    EXPECT_EQ(content->hitTest(CGPointMake(200, 100)), outer);
    EXPECT_EQ(content->hitTest(CGPointMake(10, 10)), content);
    // x = 400 is beyond the content's width of 300. A miss gives null and does not fall back to
    // the content view.
    EXPECT_EQ(content->hitTest(CGPointMake(400, 10)), nullptr);
    inner->setHidden(true);
    EXPECT_EQ(content->hitTest(CGPointMake(65, 70)), outer) << "hidden views take nothing";
}

TEST_F(ViewEvents, PressDragAndReleaseReachThePressedViewEvenOutsideIt) {
    server.postMouseDown(*window, CGPointMake(65, 70), 1.0);
    server.postMouseDragged(*window, CGPointMake(280, 190), 1.1); // far outside the inner view
    server.postMouseUp(*window, CGPointMake(290, 195), 1.2);
    ASSERT_EQ(inner->seen.size(), 3u);
    EXPECT_EQ(inner->seen[0].type, NSEventTypeLeftMouseDown);
    EXPECT_DOUBLE_EQ(inner->seen[0].local.x, 5);
    EXPECT_DOUBLE_EQ(inner->seen[0].local.y, 10);
    EXPECT_EQ(inner->seen[1].type, NSEventTypeLeftMouseDragged);
    // Local points are not clamped to the view: (280, 190) less (60, 60) is (220, 130), well
    // outside its 60 x 30 bounds.
    EXPECT_DOUBLE_EQ(inner->seen[1].local.x, 220);
    EXPECT_DOUBLE_EQ(inner->seen[1].local.y, 130);
    EXPECT_EQ(inner->seen[2].type, NSEventTypeLeftMouseUp);
    EXPECT_TRUE(outer->seen.empty());
}

TEST_F(ViewEvents, ClickCountsFollowTheIntervalAndDistance) {
    struct Press {
        double time;
        CGPoint p;
        int expected;
    };
    server.setDoubleClickInterval(0.5);
    server.setDoubleClickDistance(4);
    // Both limits are measured from the press just before. The third press is 0.6 s after the
    // first but 0.3 s after the second, so it counts 3. The fifth is soon enough but 10 points
    // away, so it starts again at 1, and the sixth, 1 point from the fifth, counts 2.
    const Press presses[] = {
        {10.0, {65, 70}, 1}, {10.3, {66, 71}, 2}, {10.6, {65, 70}, 3}, // within 0.5 s and 4 pt
        {11.5, {65, 70}, 1},                                           // too late
        {11.7, {75, 70}, 1},                                           // too far
        {11.9, {75, 71}, 2},
    };
    for (const Press& p : presses) {
        server.postMouseDown(*window, p.p, p.time);
        server.postMouseUp(*window, p.p, p.time + 0.01);
    }
    std::vector<int> counts;
    // The releases are recorded too, so the presses are picked out before they are compared with
    // the table.
    for (const auto& s : inner->seen)
        if (s.type == NSEventTypeLeftMouseDown)
            counts.push_back(s.clicks);
    ASSERT_EQ(counts.size(), 6u);
    for (std::size_t k = 0; k < counts.size(); ++k)
        EXPECT_EQ(counts[k], presses[k].expected) << k;
}

TEST_F(ViewEvents, WheelGoesToTheViewUnderThePointerWithItsDeltas) {
    // The arguments after the point are dx, dy and the time. No press comes first: the view is
    // found from the pointer's place alone.
    server.postScrollWheel(*window, CGPointMake(65, 70), -1.0, 3.0, 2.0);
    server.postScrollWheel(*window, CGPointMake(200, 100), 0.0, -1.0, 2.1);
    ASSERT_EQ(inner->seen.size(), 1u);
    EXPECT_EQ(inner->seen[0].type, NSEventTypeScrollWheel);
    EXPECT_DOUBLE_EQ(inner->seen[0].dx, -1.0);
    EXPECT_DOUBLE_EQ(inner->seen[0].dy, 3.0);
    ASSERT_EQ(outer->seen.size(), 1u);
    EXPECT_DOUBLE_EQ(outer->seen[0].dy, -1.0);
}

TEST_F(ViewEvents, DragsCarryThePointersMotionInPointsWithYDownwards) {
    // Window points are y up; deltas are the screen motion since the last
    // pointer event, x to the right and y downwards.
    struct Step {
        CGPoint p;
        double dx, dy;
    };
    // Going from (65, 70) to (68, 66) is 3 to the right and 4 down on the screen, hence dy = +4;
    // climbing from 66 to 90 gives -24. The first row is the press, whose deltas are not checked
    // as no pointer event precedes it.
    const Step steps[] = {{{65, 70}, 0, 0},
                          {{68, 66}, 3, 4},
                          {{60, 90}, -8, -24},
                          {{60.5, 90}, 0.5, 0},
                          {{300, 10}, 239.5, 80}};
    server.postMouseDown(*window, steps[0].p, 1.0);
    for (std::size_t k = 1; k < std::size(steps); ++k)
        server.postMouseDragged(*window, steps[k].p, 1.0 + 0.01 * k);
    server.postMouseUp(*window, CGPointMake(301, 12), 2.0);
    // Five steps, the first of them the press, and one release.
    ASSERT_EQ(inner->seen.size(), std::size(steps) + 1);
    for (std::size_t k = 1; k < std::size(steps); ++k) {
        EXPECT_EQ(inner->seen[k].type, NSEventTypeLeftMouseDragged);
        EXPECT_DOUBLE_EQ(inner->seen[k].dx, steps[k].dx) << k;
        EXPECT_DOUBLE_EQ(inner->seen[k].dy, steps[k].dy) << k;
    }
    // The release carries motion as well: from (300, 10) to (301, 12) is 1 to the right and 2 up.
    EXPECT_DOUBLE_EQ(inner->seen.back().dx, 1);
    EXPECT_DOUBLE_EQ(inner->seen.back().dy, -2);
    // Motion is measured on the screen: a move in another window at the same
    // screen point is no motion.
    NSWindow other(CGRectMake(200, 300, 100, 100), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                   false, &server);
    auto* r = static_cast<RecordingView*>(other.contentView()->addSubview(
        std::make_unique<RecordingView>(other.contentView()->bounds(), true)));
    // (301, 12) in the first window is (401, 212) on the screen: (201, -88)
    // in the other; a press there then a drag by (+2, +2).
    server.postMouseDown(other, CGPointMake(10, 10), 3.0);
    server.postMouseDragged(other, CGPointMake(12, 12), 3.1);
    ASSERT_EQ(r->seen.size(), 2u);
    // The press is at (210, 310) on the screen and the last event was at (401, 212), so the deltas
    // are -191 and 212 - 310 = -98.
    EXPECT_DOUBLE_EQ(r->seen[0].dx, (200 + 10) - (100 + 301));
    EXPECT_DOUBLE_EQ(r->seen[0].dy, (200 + 12) - (300 + 10));
    EXPECT_DOUBLE_EQ(r->seen[1].dx, 2);
    EXPECT_DOUBLE_EQ(r->seen[1].dy, -2);
}

// The label is built with false and refuses the press, so its superview takes it. The drag and the
// release then follow the view that took the press, though the pointer is still over the label.
TEST(ViewEventPassing, PressesAViewDoesNotTakePassToItsSuperview) {
    NSOffscreenWindowServer server;
    NSWindow window(CGRectMake(0, 0, 200, 100), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                    false, &server);
    auto o = std::make_unique<RecordingView>(CGRectMake(0, 0, 200, 100), true);
    auto label = std::make_unique<RecordingView>(CGRectMake(20, 20, 50, 20), false);
    RecordingView* l = static_cast<RecordingView*>(o->addSubview(std::move(label)));
    RecordingView* outer =
        static_cast<RecordingView*>(window.contentView()->addSubview(std::move(o)));
    window.orderFront(nullptr);
    server.postMouseDown(window, CGPointMake(30, 25), 1.0);
    server.postMouseDragged(window, CGPointMake(35, 28), 1.1);
    server.postMouseUp(window, CGPointMake(35, 28), 1.2);
    EXPECT_TRUE(l->seen.empty());
    ASSERT_EQ(outer->seen.size(), 3u);
    EXPECT_EQ(outer->seen[0].type, NSEventTypeLeftMouseDown);
    EXPECT_DOUBLE_EQ(outer->seen[0].local.x, 30);
    EXPECT_EQ(outer->seen[2].type, NSEventTypeLeftMouseUp);
}

TEST_F(ViewEvents, KeysGoToTheFirstResponder) {
    // Asserted because the key events carry no point: the first responder alone decides who gets
    // them.
    ASSERT_TRUE(window->makeFirstResponder(inner));
    server.postKeyDown(*window, "a", 3.0);
    server.postKeyDown(*window, "Z", 3.1);
    ASSERT_EQ(inner->seen.size(), 2u);
    EXPECT_EQ(inner->seen[0].characters, "a");
    EXPECT_EQ(inner->seen[1].characters, "Z");
}

TEST_F(ViewEvents, APressOnAMovableViewDragsATopLevelWindow) {
    outer->moves_window = true;
    // This point is in the outer view but right of the inner one, so the view that allows moving
    // is the one pressed.
    server.postMouseDown(*window, CGPointMake(200, 100), 1.0);
    server.postMouseDragged(*window, CGPointMake(210, 90), 1.1);
    // The window moved by (10, -10); the pointer is now at (200, 100) in it again.
    server.postMouseDragged(*window, CGPointMake(205, 100), 1.2);
    server.postMouseUp(*window, CGPointMake(205, 100), 1.3);
    // The window began at (100, 200). The first drag takes it to (110, 190); the second is 5
    // points right of the pressed point in the moved window, which gives (115, 190).
    EXPECT_DOUBLE_EQ(window->frame().origin.x, 115);
    EXPECT_DOUBLE_EQ(window->frame().origin.y, 190);
    EXPECT_TRUE(outer->seen.empty()) << "the moving press is the window's";
    // A press on a view that answers NO moves nothing.
    server.postMouseDown(*window, CGPointMake(65, 70), 2.0);
    server.postMouseDragged(*window, CGPointMake(95, 70), 2.1);
    EXPECT_DOUBLE_EQ(window->frame().origin.x, 115);
}

TEST_F(ViewEvents, EmbeddedAndChildWindowsAreNotMovedByPresses) {
    outer->moves_window = true;
    NSWindow embedded(CGRectMake(0, 0, 300, 200), NSWindowStyleMaskBorderless,
                      NSBackingStoreBuffered, false, &server);
    embedded.setNativeParent(42);
    // The view fills the window and agrees to move it, so the press surely lands on a willing view
    // and it is the window that has to stay put.
    auto v = std::make_unique<RecordingView>(CGRectMake(0, 0, 300, 200), true);
    v->moves_window = true;
    embedded.contentView()->addSubview(std::move(v));
    server.postMouseDown(embedded, CGPointMake(10, 10), 1.0);
    server.postMouseDragged(embedded, CGPointMake(50, 50), 1.1);
    EXPECT_DOUBLE_EQ(embedded.frame().origin.x, 0);
}

} // namespace
