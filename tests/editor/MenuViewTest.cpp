// The menu view: its strip layout, cap clicks that step and wrap, the middle
// opening the list (the off-screen server answers for the user), the
// callback after every click, double clicks, programmatic selection, the
// view without a button, gestures and the caps' colours in renders.
#include "WidgetTestSupport.h"

#include "editor/widgets/FN_Pelorin_Menu_View.h"
#include "editor/widgets/FN_Style_Constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using widget_test::Recorder;
using Menu = FN_Pelorin_Menu_View;

// Drives the menu view with simulated mouse presses in a test window and checks the selection, the
// recorded callbacks and rendered pixels. A click goes through the view to the pop-up button,
// which holds the items and the selection, while a recorder logs began, value and ended in the
// order they arrive. The button has to be attached before items are added, as a view without one
// keeps nothing. The answer to an opened list is given to the server before the click that opens
// it. The tests count on the order of these names, indices 0 to 4.
const std::vector<std::string> kEffects = {"None", "Panner", "Tremolo", "Ping Pong", "Chopper"};

// A menu 176 x 22 at (30, 40) of the window; its hidden button lies beside it.
struct MenuWindow : widget_test::WidgetWindow<Menu> {
    MenuWindow() : WidgetWindow(CGRectMake(30, 40, 176, 22)) {
        // The content view takes ownership of the button; the pointer kept here only borrows it
        // and is valid as long as the window's view tree.
        button = static_cast<NSPopUpButton*>(window->contentView()->addSubview(
            std::make_unique<NSPopUpButton>(CGRectMake(0, 0, 10, 10))));
        button->setHidden(true);
        widget->set_menu_button(button);
        for (const auto& item : kEffects)
            widget->append_item(item);
        widget->set_callback(NSSel(&Recorder::value), &recorder);
        widget->set_gesture_callbacks(NSSel(&Recorder::began), NSSel(&Recorder::ended), &recorder);
        // Notes the selection while the callback is running, so a test can tell whether it was
        // sent before or after the move. The lambda holds this, so the object must stay where it
        // was built.
        recorder.on_value = [this](NSObject*) {
            selection_at_callback.push_back(widget->indexOfSelectedItem());
        };
    }
    std::string title() const { return button->titleOfSelectedItem(); }
    // Points in the view's own coordinates, at half its height: 7 lies in the left cap (0 to 15),
    // 169 in the right one (161 to 176) and 88 between them.
    static constexpr CGPoint left{7, 11};
    static constexpr CGPoint right{169, 11};
    static constexpr CGPoint middle{88, 11};
    NSPopUpButton* button = nullptr;
    Recorder recorder;
    std::vector<int> selection_at_callback;
};

TEST(MenuView, StripLayoutHasCapsFifteenWide) {
    Menu menu(CGRectMake(12, 188, 176, 22));
    // The frame's origin (12, 188) must not appear in any of these rects, which are in the view's
    // own coordinates. The right cap starts at 176 - 15 = 161 and the control rect is 176 - 30 =
    // 146 wide.
    EXPECT_TRUE(CGRectEqualToRect(menu.body_rect(), CGRectMake(0, 0, 176, 22)));
    EXPECT_TRUE(CGRectEqualToRect(menu.left_rect(), CGRectMake(0, 0, 15, 22)));
    EXPECT_TRUE(CGRectEqualToRect(menu.right_rect(), CGRectMake(161, 0, 15, 22)));
    EXPECT_TRUE(CGRectEqualToRect(menu.control_rect(), CGRectMake(15, 0, 146, 22)));
    EXPECT_EQ(menu.line_color(), NSColor::colorWithDeviceWhite(0, 1));
    const NSFont* font = menu.title_string_attributes().objectForKey<NSFont>(NSFontAttributeName);
    ASSERT_NE(font, nullptr);
    EXPECT_DOUBLE_EQ(font->pointSize(), 9);
    EXPECT_FALSE(menu.mouse_is_down_in_left());
    EXPECT_FALSE(menu.mouse_is_down_in_right());
}

TEST(MenuView, CapClicksStepAndWrapAndCallBackAfterTheMove) {
    struct Case {
        int from;
        bool left;
        int to;
    } cases[] = {{0, true, 4}, {0, false, 1}, {4, false, 0}, {2, true, 1}, {3, false, 4}};
    for (const auto& c : cases) {
        // A new window for each case, so that the callback counts start from zero and no press can
        // pair with the previous one as a double click.
        MenuWindow w;
        w.widget->select_index(static_cast<unsigned>(c.from));
        w.click(c.left ? MenuWindow::left : MenuWindow::right);
        EXPECT_EQ(w.widget->indexOfSelectedItem(), c.to) << c.from << (c.left ? " left" : " right");
        ASSERT_EQ(w.selection_at_callback.size(), 1u);
        EXPECT_EQ(w.selection_at_callback[0], c.to) << "the callback comes after the move";
        // One click records began, value, ended, so entry 1 is the sender of the value callback.
        EXPECT_EQ(w.recorder.senders[1], w.widget);
    }
}

TEST(MenuView, TheEffectNamesWrapFromChopperToNone) {
    MenuWindow w;
    // The three clicks share one window, each starting from the last result: 0 to 4, back to 0,
    // then 1. The titles are read from the button, so they show that its own selection moved.
    w.widget->select_index(0);
    w.click(MenuWindow::left);
    EXPECT_EQ(w.title(), "Chopper");
    w.click(MenuWindow::right);
    EXPECT_EQ(w.title(), "None");
    w.click(MenuWindow::right);
    EXPECT_EQ(w.title(), "Panner");
}

TEST(MenuView, WithNothingSelectedLeftGivesTheLastAndRightTheFirst) {
    for (bool left : {true, false}) {
        MenuWindow w;
        w.widget->select_index(99); // out of range: nothing selected
        ASSERT_EQ(w.widget->indexOfSelectedItem(), -1);
        w.click(left ? MenuWindow::left : MenuWindow::right);
        // From -1 a step right reaches 0 by plain addition. A step left needs its own rule:
        // wrapping -1 - 1 over five items would give 3, not the last index, 4.
        EXPECT_EQ(w.widget->indexOfSelectedItem(), left ? 4 : 0);
    }
}

TEST(MenuView, ADoubleClickInACapStepsOnce) {
    MenuWindow w;
    w.widget->select_index(1);
    // The second argument is the event's time in seconds. The presses are 0.1 apart, close enough
    // for the second to count as a double click, which must neither move the selection from 2 to 3
    // nor send another value.
    w.down(MenuWindow::right, 100.0);
    w.up(MenuWindow::right, 100.05);
    w.down(MenuWindow::right, 100.1);
    w.up(MenuWindow::right, 100.15);
    EXPECT_EQ(w.widget->indexOfSelectedItem(), 2);
    EXPECT_EQ(w.recorder.count("value"), 1);
    // A third press, later, steps again.
    w.click(MenuWindow::right);
    EXPECT_EQ(w.widget->indexOfSelectedItem(), 3);
}

TEST(MenuView, TheMiddleOpensTheListAndCallsBackWhenItCloses) {
    struct Case {
        int choice; // the user's pick, −1 for a menu closed without one
        int expected;
    } cases[] = {{3, 3}, {-1, 1}, {1, 1}};
    for (const auto& c : cases) {
        MenuWindow w;
        w.widget->select_index(1);
        // Has to be set before the click, because the list opens and closes within it.
        w.server.setNextMenuChoice(c.choice);
        w.click(MenuWindow::middle);
        EXPECT_EQ(w.server.lastMenuItems(), kEffects);
        // The list opens with the current item marked, here the one selected before the click.
        EXPECT_EQ(w.server.lastMenuSelection(), 1);
        // Over the view: its frame on the screen (window at (100, 100)).
        EXPECT_TRUE(CGRectEqualToRect(w.server.lastMenuRect(), CGRectMake(130, 140, 176, 22)));
        EXPECT_EQ(w.widget->indexOfSelectedItem(), c.expected) << c.choice;
        ASSERT_EQ(w.selection_at_callback.size(), 1u) << "whether or not the choice changed";
        EXPECT_EQ(w.selection_at_callback[0], c.expected);
    }
}

TEST(MenuView, SelectIndexAndItemOperationsSendNoCallback) {
    MenuWindow w;
    w.widget->select_index(3);
    EXPECT_EQ(w.title(), "Ping Pong");
    w.widget->insert_item("First", 0);
    EXPECT_EQ(w.widget->numberOfItems(), 6u);
    EXPECT_EQ(w.button->itemTitles().front(), "First");
    w.widget->remove_all_items();
    EXPECT_EQ(w.widget->numberOfItems(), 0u);
    EXPECT_EQ(w.widget->indexOfSelectedItem(), -1);
    // No events at all, so these calls must not send a began or ended either.
    EXPECT_TRUE(w.recorder.events.empty());
}

TEST(MenuView, WithoutAButtonNothingIsSentOrStored) {
    widget_test::WidgetWindow<Menu> w(CGRectMake(30, 40, 176, 22));
    Recorder recorder;
    // The callbacks are connected as in the other tests, so an empty log at the end is due to the
    // missing button and not to a missing target.
    w.widget->set_callback(NSSel(&Recorder::value), &recorder);
    w.widget->set_gesture_callbacks(NSSel(&Recorder::began), NSSel(&Recorder::ended), &recorder);
    w.widget->append_item("None");
    w.widget->insert_item("Panner", 0);
    w.widget->select_index(0);
    EXPECT_EQ(w.widget->indexOfSelectedItem(), -1);
    EXPECT_EQ(w.widget->numberOfItems(), 0u);
    for (CGPoint p : {MenuWindow::left, MenuWindow::middle, MenuWindow::right})
        w.click(p);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(w.server.lastMenuItems().empty()) << "no menu was shown";
    w.widget->set_menu_button(nullptr); // ignored
    EXPECT_EQ(w.widget->menu_button(), nullptr);
    // Drawing must also cope without a button to ask for a title.
    widget_test::Render r(*w.widget);
    EXPECT_TRUE(r.ok());
}

TEST(MenuView, EachClickIsOneGestureAroundItsCallback) {
    MenuWindow w;
    w.click(MenuWindow::right);
    // Only the second click opens the list, so the answer is set between the two.
    w.server.setNextMenuChoice(2);
    w.click(MenuWindow::middle);
    const std::vector<std::string> expected = {"began", "value", "ended",
                                               "began", "value", "ended"};
    // Comparing the whole sequence also catches a gesture left open, sent twice, or closed before
    // its value arrives.
    EXPECT_EQ(w.recorder.events, expected);
}

TEST(MenuView, APressedCapIsRedUntilTheRelease) {
    MenuWindow w;
    auto cap_colour = [&](CGPoint p) {
        // Renders afresh on every call, since the colour depends on whether the cap is held down
        // at that moment.
        widget_test::Render r(*w.widget);
        return r.at(p.x, p.y);
    };
    // Near the outer edge of each cap the radial blend is close to colour B:
    // blue (0.25, 0.25, 0.93) idle, red (0.93, 0.25, 0.25) pressed.
    const CGPoint left_probe{3, 11}, right_probe{172, 11};
    auto idle_left = cap_colour(left_probe);
    EXPECT_GT(idle_left.b, idle_left.r + 0.3);
    w.down(MenuWindow::left);
    EXPECT_TRUE(w.widget->mouse_is_down_in_left());
    auto pressed = cap_colour(left_probe);
    EXPECT_GT(pressed.r, pressed.b + 0.3);
    auto other = cap_colour(right_probe);
    EXPECT_GT(other.b, other.r + 0.3) << "only the pressed cap turns red";
    w.up(MenuWindow::left);
    EXPECT_FALSE(w.widget->mouse_is_down_in_left());
    auto released = cap_colour(left_probe);
    EXPECT_GT(released.b, released.r + 0.3);
    w.down(MenuWindow::right);
    auto right_pressed = cap_colour(right_probe);
    EXPECT_GT(right_pressed.r, right_pressed.b + 0.3);
    w.up(MenuWindow::right);
}

// The brightest pixel of the title area.
double brightest(const widget_test::Render& r, CGRect area) {
    // Stays 0 if no pixel has light in all three channels.
    double best = 0;
    for (double x = area.origin.x + 0.5; x < CGRectGetMaxX(area); x += 1)
        for (double y = area.origin.y + 0.5; y < CGRectGetMaxY(area); y += 1) {
            const auto p = r.at(x, y);
            // Takes the weakest channel as the brightness, so a strongly coloured pixel scores
            // low: pure blue gives 0, white gives 1. Only near-white text can therefore raise the
            // result.
            best = std::max(best, std::min({p.r, p.g, p.b}));
        }
    return best;
}

TEST(MenuView, TheSelectedTitleIsDrawnInTheLineColour) {
    MenuWindow w;
    const NSColor white = NSColor::whiteColor();
    w.widget->set_colors_for_line(&white);
    w.widget->set_colors_for_line(nullptr); // ignored
    EXPECT_EQ(w.widget->line_color(), white);
    // The title's attributes must follow the line colour, otherwise the getter would report white
    // while the text was still drawn in black.
    const NSColor* fg =
        w.widget->title_string_attributes().objectForKey<NSColor>(NSForegroundColorAttributeName);
    ASSERT_NE(fg, nullptr);
    EXPECT_EQ(*fg, white);
    // The strip alone is at most about 0.25 bright (grey bump 0.1, shine 0.15).
    const CGRect title_area = w.widget->control_rect();
    {
        widget_test::Render r(*w.widget);
        EXPECT_GT(brightest(r, title_area), 0.6) << "white title text";
    }
    // Removing the items leaves the strip alone in the second render. It must stay under 0.35,
    // which shows that the brightness measured before came from the title.
    w.widget->remove_all_items();
    widget_test::Render r(*w.widget);
    EXPECT_LT(brightest(r, title_area), 0.35) << "no item, no title";
}

} // namespace
