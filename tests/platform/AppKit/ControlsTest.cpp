/*
 * Drives the controls through simulated mouse and key events on an offscreen window server, then
 * checks their state and the actions they send. Target counts those actions, which separates
 * changes made by the user from changes made by code. The Controls fixture supplies a server, a
 * key window on it and a target; tests without it build just what they need. Later tests cover
 * lifetimes between colour wells and the shared panel, and windows built from a JSON layout with
 * outlets and actions bound by name.
 */
#include "platform/AppKit/NSArchiver.h"
#include "platform/AppKit/NSBox.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSColorPanel.h"
#include "platform/AppKit/NSColorWell.h"
#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSPopUpMenuWindow.h"
#include "platform/AppKit/NSTextField.h"
#include "platform/AppKit/NSWindowController.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

class Target : public NSObject {
  public:
    void act(NSObject* sender) {
        ++calls;
        last = sender;
    }
    int calls = 0;
    // Borrowed and used for comparing addresses; Target does not own the sender.
    NSObject* last = nullptr;
};

// Both ends of the range belong to it: -80 is taken, -80.01 refused.
TEST(NSNumberFormatter, ReadsNumbersWithinItsRange) {
    NSNumberFormatter f;
    f.setMinimum(-80.0f);
    f.setMaximum(0.0f);
    struct Row {
        const char* text;
        bool ok;
        float value;
    };
    // "1e" and "-3x" begin with a valid number, so the formatter has to check the whole text and
    // not stop at the first character it can't read. Spaces around a number are allowed.
    const Row rows[] = {{"-12.5", true, -12.5f}, {" 0 ", true, 0.0f},  {"-80", true, -80.0f},
                        {"0.5", false, 0},       {"-80.01", false, 0}, {"abc", false, 0},
                        {"1e", false, 0},        {"", false, 0},       {"-3x", false, 0}};
    for (const Row& r : rows) {
        // No row expects 99, so a formatter that reports success without storing a value is
        // caught.
        float v = 99;
        std::string why;
        EXPECT_EQ(f.getObjectValue(&v, r.text, &why), r.ok) << r.text;
        if (r.ok)
            EXPECT_EQ(v, r.value) << r.text;
        else
            EXPECT_FALSE(why.empty()) << r.text;
    }
    EXPECT_EQ(f.stringFromNumber(0.1), "0.1000");
    // The digit count also pads: -80 is written with two decimals, as 0.1 had four by default.
    f.setMaximumFractionDigits(2);
    EXPECT_EQ(f.stringFromNumber(-80), "-80.00");
}

class Controls : public ::testing::Test {
  protected:
    void SetUp() override {
        // The origin is away from zero so that mixing up window and screen coordinates shows. A
        // control at (20, 30) lies at (70, 90) on the screen.
        window = std::make_unique<NSWindow>(CGRectMake(50, 60, 300, 200), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false, &server);
        window->makeKeyAndOrderFront(nullptr);
    }
    // The content view takes ownership. The returned pointer is good only while the view exists.
    template <class T> T* add(std::unique_ptr<T> v) {
        return static_cast<T*>(window->contentView()->addSubview(std::move(v)));
    }
    // Declared before the window, which keeps a pointer to it, so that it is destroyed after the
    // window.
    NSOffscreenWindowServer server;
    std::unique_ptr<NSWindow> window;
    Target target;
};

TEST_F(Controls, TextFieldTakesKeysAndEndsWithReturnWhenTheFormatterAgrees) {
    auto* field = add(std::make_unique<NSTextField>(CGRectMake(10, 10, 100, 20)));
    auto formatter = std::make_unique<NSNumberFormatter>();
    formatter->setMinimum(0.0f);
    formatter->setMaximum(20.0f);
    field->setFormatter(std::move(formatter));
    field->setTarget(&target);
    field->setAction(NSSel(&Target::act));
    field->setFloatValue(0.1f);
    EXPECT_EQ(field->stringValue(), "0.1000");
    // This double is exactly the float nearest to 0.1, so the field must give back full float
    // precision although it shows four decimals.
    EXPECT_EQ(static_cast<double>(field->floatValue()), 0.10000000149011612);

    server.postMouseDown(*window, CGPointMake(20, 20), 1.0); // focus
    server.postMouseUp(*window, CGPointMake(20, 20), 1.05);
    EXPECT_EQ(window->firstResponder(), field);
    // "0.1000" has six characters: six backspaces empty the entry before 25 is typed and Return is
    // pressed.
    for (const char* k : {"\b", "\b", "\b", "\b", "\b", "\b", "2", "5", "\r"})
        server.postKeyDown(*window, k, 2.0);
    EXPECT_EQ(field->stringValue(), "25");
    EXPECT_EQ(target.calls, 0) << "25 is above the maximum: the entry stays open";
    // Removing the 5 leaves 2, which lies within 0 to 20, so the second Return sends the action.
    server.postKeyDown(*window, "\b", 2.1);
    server.postKeyDown(*window, "\r", 2.2);
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(target.last, field);
    EXPECT_EQ(field->floatValue(), 2.0f);
}

TEST_F(Controls, PopUpButtonItemsSelectionAndItsMenu) {
    auto* button = add(std::make_unique<NSPopUpButton>(CGRectMake(20, 30, 120, 22)));
    EXPECT_EQ(button->indexOfSelectedItem(), -1);
    // The first item added to an empty button becomes the selected one.
    for (const char* t : {"None", "Panner", "Tremolo"})
        button->addItemWithTitle(t);
    // An index equal to the number of items appends.
    button->insertItemWithTitle("Chopper", 3);
    // Everything moves up by one and the order is now First, None, Panner, Tremolo, Chopper. The
    // selected index has to go from 0 to 1 to stay on None.
    button->insertItemWithTitle("First", 0);
    EXPECT_EQ(button->numberOfItems(), 5);
    EXPECT_EQ(button->titleOfSelectedItem(), "None") << "the selection moved with its item";
    button->selectItemAtIndex(2);
    EXPECT_EQ(button->titleOfSelectedItem(), "Panner");
    button->setTarget(&target);
    button->setAction(NSSel(&Target::act));

    // Has to be set before the press, because the menu has opened and closed by the time
    // postMouseDown returns. It serves for one menu; the next press finds no choice waiting.
    server.setNextMenuChoice(4);
    server.postMouseDown(*window, CGPointMake(30, 40), 1.0);
    EXPECT_EQ(button->indexOfSelectedItem(), 4);
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(server.lastMenuItems().size(), 5u);
    // The selection as the menu opened, not the choice made in it.
    EXPECT_EQ(server.lastMenuSelection(), 2);
    // The menu pops up over the button's frame on the screen.
    EXPECT_TRUE(CGRectEqualToRect(server.lastMenuRect(), CGRectMake(70, 90, 120, 22)));

    server.postMouseDown(*window, CGPointMake(30, 40), 5.0); // closed without a choice
    EXPECT_EQ(button->indexOfSelectedItem(), 4);
    EXPECT_EQ(target.calls, 1);
    button->removeAllItems();
    EXPECT_EQ(button->indexOfSelectedItem(), -1);
    EXPECT_EQ(button->titleOfSelectedItem(), "");
}

TEST(NSPopUpMenuWindow, ChoosesOnAPressOrOnAReleaseAfterMoving) {
    const std::vector<std::string> items = {"A", "B", "C"};
    // Over a rect centred at y = 100 with item 1 selected: items span
    // 100 - 1.5 h .. 100 + 1.5 h.
    NSPopUpMenuWindow menu(CGRectMake(10, 91, 50, 18), items, 1, CGRectMake(0, 0, 500, 500));
    const CGFloat h = NSPopUpMenuWindow::kItemHeight;
    EXPECT_DOUBLE_EQ(menu.frame().origin.y, 100 - 1.5 * h);
    EXPECT_DOUBLE_EQ(menu.frame().size.height, 3 * h);
    // y runs upwards, so item 0 is at the top, near 3h, and the last item is at the bottom. A
    // point above the menu gives -1.
    EXPECT_EQ(menu.itemAt(CGPointMake(5, 3 * h - 1)), 0);
    EXPECT_EQ(menu.itemAt(CGPointMake(5, 1)), 2);
    EXPECT_EQ(menu.itemAt(CGPointMake(5, 3 * h + 1)), -1);

    // The release of the opening click chooses nothing.
    menu.sendEvent(
        NSEvent::mouseEvent(NSEventTypeLeftMouseUp, CGPointMake(5, 1.5 * h), 0, 1, &menu, 1));
    EXPECT_FALSE(menu.isDone());
    // Moving to another item highlights it and makes the next release count as a choice.
    menu.sendEvent(NSEvent::mouseEvent(NSEventTypeMouseMoved, CGPointMake(5, 1), 0, 1.1, &menu, 0));
    EXPECT_EQ(menu.highlighted(), 2);
    menu.sendEvent(
        NSEvent::mouseEvent(NSEventTypeLeftMouseUp, CGPointMake(5, 1), 0, 1.2, &menu, 1));
    EXPECT_TRUE(menu.isDone());
    EXPECT_EQ(menu.choice(), 2);

    // A fresh menu, as the first is done. Here the press alone decides, with no move before it; x
    // = -20 lies to the left of the menu.
    NSPopUpMenuWindow other(CGRectMake(10, 91, 50, 18), items, 0, CGRectMake(0, 0, 500, 500));
    other.sendEvent(
        NSEvent::mouseEvent(NSEventTypeLeftMouseDown, CGPointMake(-20, 5), 0, 1, &other, 1));
    EXPECT_TRUE(other.isDone());
    EXPECT_EQ(other.choice(), -1) << "a press outside closes without a choice";
}

TEST(NSArchiver, ColoursRoundTripExactly) {
    const NSColor c = NSColor::colorWithDeviceRed(0.8, 0.65, 0.2, 1);
    const auto data = NSArchiver::archivedDataWithRootObject(c);
    const auto back = NSUnarchiver::unarchiveObjectWithData(data);
    ASSERT_TRUE(back.has_value());
    // Exact equality: 0.65 and 0.2 have no finite binary form, so the archive must keep enough
    // digits to restore the same doubles.
    EXPECT_EQ(*back, c);
    // Each text breaks one rule: empty, too few components, a component above 1, another class,
    // text after the end, and a component that is not a number.
    const std::string bad[] = {"",
                               "NSColor 1 0.1 0.2",
                               "NSColor 1 0 0 0 2",
                               "NSFont 1 0 0 0 1",
                               "NSColor 1 0 0 0 1 extra",
                               "NSColor 1 nan 0 0 1"};
    for (const std::string& b : bad)
        EXPECT_FALSE(NSUnarchiver::unarchiveObjectWithData({b.begin(), b.end()}).has_value()) << b;
}

// setColor() stays silent, so code can update the well from its own state without setting off the
// handler. takeColorFrom() is the path for the user's choice.
TEST_F(Controls, ColorWellSendsItsActionOnlyForTheUsersChoice) {
    auto* well = add(std::make_unique<NSColorWell>(CGRectMake(10, 10, 40, 24)));
    well->setTarget(&target);
    well->setAction(NSSel(&Target::act));
    well->setColor(NSColor::redColor());
    EXPECT_EQ(target.calls, 0);
    well->takeColorFrom(NSColor::blueColor());
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(well->color(), NSColor::blueColor());
}

TEST_F(Controls, AClickedWellTakesTheColourPanelsChoices) {
    auto* well = add(std::make_unique<NSColorWell>(CGRectMake(10, 10, 40, 24)));
    well->setColor(NSColor::colorWithDeviceRed(0, 0.15, 0.8, 1));
    well->setTarget(&target);
    well->setAction(NSSel(&Target::act));
    // The click alone opens the shared panel, attaches this well and copies its colour into the
    // panel.
    server.postMouseDown(*window, CGPointMake(20, 20), 1.0);
    server.postMouseUp(*window, CGPointMake(20, 20), 1.1);
    NSColorPanel& panel = server.sharedColorPanel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.isKeyWindow());
    EXPECT_EQ(panel.attachedWell(), well);
    EXPECT_EQ(panel.color(), well->color());
    // A press a quarter of the way along the red bar sets red to 0.25.
    const CGRect red = NSColorPanel::barRect(0);
    const CGPoint p{red.origin.x + 0.25 * red.size.width, CGRectGetMidY(red)};
    server.postMouseDown(panel, p, 2.0);
    EXPECT_EQ(target.calls, 1);
    EXPECT_DOUBLE_EQ(well->color().redComponent(), 0.25);
    EXPECT_DOUBLE_EQ(well->color().blueComponent(), 0.8);
    // Dragging on along the bar keeps changing it, beyond the end clamps.
    server.postMouseDragged(panel, CGPointMake(red.origin.x + 2 * red.size.width, p.y), 2.1);
    // The release is at the same point as the drag and must not send again: one press and one drag
    // make two calls.
    server.postMouseUp(panel, CGPointMake(red.origin.x + 2 * red.size.width, p.y), 2.2);
    EXPECT_EQ(target.calls, 2);
    EXPECT_DOUBLE_EQ(well->color().redComponent(), 1.0);
    // A well that goes is forgotten: the panel's bars change only the panel.
    std::unique_ptr<NSView> gone = well->removeFromSuperview();
    // Destroying the well has to clear the panel's pointer to it, or the next press on a bar would
    // use a dead object.
    gone.reset();
    EXPECT_EQ(panel.attachedWell(), nullptr);
    server.postMouseDown(panel, p, 3.0);
    EXPECT_EQ(target.calls, 2);
    EXPECT_DOUBLE_EQ(panel.color().redComponent(), 0.25);
}

// The opposite order to the clicked well above: here the panel goes first, together with its
// server, and the well must drop its pointer to it.
TEST(NSColorPanel, AWellOutlivingItsServerForgetsThePanel) {
    std::unique_ptr<NSView> well = std::make_unique<NSColorWell>(CGRectMake(0, 0, 30, 20));
    NSColorWell* raw = nullptr;
    {
        NSOffscreenWindowServer server;
        NSWindow w(CGRectMake(0, 0, 100, 100), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                   false, &server);
        raw = static_cast<NSColorWell*>(w.contentView()->addSubview(std::move(well)));
        server.sharedColorPanel().attachWell(raw);
        EXPECT_EQ(raw->panel(), &server.sharedColorPanel());
        // Taken out of the window before the scope ends; otherwise the window would destroy the
        // well along with its other views.
        well = raw->removeFromSuperview();
    }
    EXPECT_EQ(raw, well.get());
    EXPECT_EQ(raw->panel(), nullptr);
}

TEST(NSBox, BorderRectLeavesRoomForAShownTitle) {
    NSBox box(CGRectMake(0, 0, 100, 80));
    EXPECT_TRUE(CGRectEqualToRect(box.borderRect(), CGRectMake(0, 0, 100, 80)));
    box.setTitlePosition(NSAtTop);
    EXPECT_LT(box.borderRect().size.height, 80.0);
    // The room for the title comes off the top. With y running upwards, the origin stays at 0 and
    // only the height shrinks.
    EXPECT_DOUBLE_EQ(box.borderRect().origin.y, 0.0);
}

class Preferences : public NSWindowController {
  public:
    using NSWindowController::NSWindowController;
    void windowDidLoad() override { ++loads; }
    void changeColor(NSObject* sender) { changed = sender; }
    // Filled by the layout through the outlet registered under this name, and owned by the
    // window's view tree.
    NSColorWell* _info_well = nullptr;
    int loads = 0;
    NSObject* changed = nullptr;
};

TEST(NSWindowController, LoadsItsWindowOnceAndShowsItOnTheSendersServer) {
    const std::string dir = ::testing::TempDir();
    {
        std::ofstream out(dir + "/PelorinPrefsTest.nib.json");
        out << R"({
          "owner": { "class": "Preferences",
                     "outlets": { "window": "panel", "_info_well": "info" } },
          "objects": [
            { "id": "panel", "class": "NSWindow", "frame": [200, 200, 240, 120],
              "subviews": [
                { "id": "info", "class": "NSColorWell", "frame": [20, 20, 60, 30],
                  "target": "$owner", "action": "changeColor:" } ] } ]
        })";
    }
    NSNibClassRegistry registry;
    NSWindowController::registerClasses(registry);
    // The layout also sets a "window" outlet that is not registered here, so it has to come with
    // the superclass named in this call.
    registry.registerClass("Preferences", "NSWindowController", nullptr);
    // These strings must match the layout's text exactly, as outlets and actions are found by
    // name.
    registry.registerOutlet("Preferences", "_info_well", &Preferences::_info_well);
    registry.registerAction("Preferences", "changeColor:", NSSel(&Preferences::changeColor));
    NSBundle bundle(dir);
    Preferences prefs("PelorinPrefsTest", bundle, registry);
    // Creating the controller must not read the layout; the first showWindow() does that.
    EXPECT_FALSE(prefs.isWindowLoaded());

    NSOffscreenWindowServer server;
    NSWindow editor(CGRectMake(0, 0, 100, 100), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                    false, &server);
    NSView* sender = editor.contentView();
    prefs.showWindow(sender);
    // The second call has to reuse the loaded window, which the load count of 1 confirms.
    prefs.showWindow(sender);
    ASSERT_NE(prefs.window(), nullptr);
    EXPECT_EQ(prefs.loads, 1);
    EXPECT_EQ(prefs.window()->server(), &server);
    EXPECT_TRUE(prefs.window()->isKeyWindow());
    ASSERT_NE(prefs._info_well, nullptr);
    EXPECT_EQ(prefs._info_well->window(), prefs.window());
    // Acts as the user's choice, so the action travels through "$owner" to changeColor() with the
    // well as sender.
    prefs._info_well->takeColorFrom(NSColor::greenColor());
    EXPECT_EQ(prefs.changed, prefs._info_well) << "the layout connected the action";
    std::remove((dir + "/PelorinPrefsTest.nib.json").c_str());
}

TEST(Nib, AnUnknownActionFailsTheLoad) {
    NSNibClassRegistry registry;
    std::string error;
    NSNibTopLevelObjects top;
    ::testing::internal::CaptureStderr();
    // Object f names v before v is defined, so targets can be resolved only once all objects
    // exist. The action is looked up in the target's class, which is why the message names NSView
    // and not NSTextField.
    EXPECT_FALSE(NSNibLoadFromString(
        R"({"objects": [{"id": "f", "class": "NSTextField", "target": "v", "action": "go:"},
                        {"id": "v", "class": "NSView"}]})",
        "Act.nib.json", nullptr, registry, &top, &error));
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("Act.nib.json: object 'f': unknown action 'go:' of class 'NSView'"),
              std::string::npos)
        << error;
}

} // namespace
