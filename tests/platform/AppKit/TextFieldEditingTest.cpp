// Editing in a text field: the insertion point, the selection, the keys that
// move and extend them, presses and drags, and what the delegate hears.
#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSTextField.h"
#include "platform/AppKit/NSWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keys without a printable character travel as a string holding a function-key character, so they
// go through the same character argument as typed text.
const std::string kLeft = NSStringFromCharacter(NSLeftArrowFunctionKey);
const std::string kRight = NSStringFromCharacter(NSRightArrowFunctionKey);
const std::string kHome = NSStringFromCharacter(NSHomeFunctionKey);
const std::string kEnd = NSStringFromCharacter(NSEndFunctionKey);
const std::string kDelete = NSStringFromCharacter(NSDeleteFunctionKey);

class Watcher : public NSTextFieldDelegate, public NSObject {
  public:
    bool control(NSControl*, const std::string& s, const std::string& why) override {
        // Joins the rejected text and the reason, as in "25|above the maximum", so one comparison
        // checks both.
        refused.push_back(s + "|" + why);
        return false;
    }
    void controlTextDidChange(NSTextField*) override { ++changes; }
    void cancel(NSObject*) {}
    std::vector<std::string> refused;
    int changes = 0;
};

// A view that records cancelOperation: reaching it.
class Holder : public NSView {
  public:
    using NSView::NSView;
    // Does not call the base class, so the request ends here. The field is a subview of this view,
    // which lets a cancel it does not handle itself climb to this point.
    void cancelOperation(NSObject* sender) override {
        ++cancels;
        last = sender;
    }
    int cancels = 0;
    NSObject* last = nullptr;
};

// Puts a text field inside a Holder in an offscreen window. The views belong to the window, and
// holder and field are plain pointers into it. The server is declared before the window, so it is
// destroyed after the window that uses it.
class FieldEditing : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<NSWindow>(CGRectMake(0, 0, 300, 100), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false, &server);
        holder = static_cast<Holder*>(window->contentView()->addSubview(
            std::make_unique<Holder>(CGRectMake(0, 0, 300, 100))));
        field = static_cast<NSTextField*>(
            holder->addSubview(std::make_unique<NSTextField>(CGRectMake(10, 40, 200, 20))));
        field->setDelegate(&watcher);
        window->makeKeyAndOrderFront(nullptr);
    }
    // Sends each string as its own key press, 0.01 later than the one before, so event times
    // always rise. The flags apply to every key in the call, so mixing plain and shifted keys
    // takes separate calls.
    void keys(const std::vector<std::string>& ks, std::uint64_t flags = 0) {
        for (const auto& k : ks)
            server.postKeyDown(*window, k, t += 0.01, 0, flags);
    }
    NSOffscreenWindowServer server;
    std::unique_ptr<NSWindow> window;
    Holder* holder = nullptr;
    NSTextField* field = nullptr;
    Watcher watcher;
    double t = 1;
};

TEST_F(FieldEditing, KeysMoveTheInsertionPointAndEditAroundIt) {
    struct Row {
        const char* start;
        std::vector<std::string> keys;
        std::uint64_t flags;
        const char* text;
        // Start and length after the last key, counted in bytes; a length of 0 is a bare insertion
        // point.
        NSRange selection;
    };
    // In the fourth row End puts the insertion point at 4, two Lefts bring it to 2, and Backspace
    // removes the "2" before it, leaving "1.5" with the point at 1.
    const Row rows[] = {
        // Becoming first responder selects all: typing replaces it.
        {"12.5", {"7"}, 0, "7", {1, 0}},
        {"12.5", {kEnd, "0"}, 0, "12.50", {5, 0}},
        {"12.5", {kHome, "-"}, 0, "-12.5", {1, 0}},
        {"12.5", {kEnd, kLeft, kLeft, "\b"}, 0, "1.5", {1, 0}},
        {"12.5", {kHome, kRight, kDelete}, 0, "1.5", {1, 0}},
        {"12.5", {kEnd, kLeft, "9"}, 0, "12.95", {4, 0}},
        // Left or Right on a selection collapses it to its start or end.
        {"12.5", {kLeft, "x"}, 0, "x12.5", {1, 0}},
        {"12.5", {kRight, "x"}, 0, "12.5x", {5, 0}},
        // Backspace and Delete at the ends do nothing.
        {"ab", {kHome, "\b"}, 0, "ab", {0, 0}},
        {"ab", {kEnd, kDelete}, 0, "ab", {2, 0}},
        // A character of several bytes moves and goes as one.
        {"a\xC3\xA9z", {kEnd, kLeft, kLeft, kDelete}, 0, "az", {1, 0}},
    };
    for (const Row& r : rows) {
        field->setStringValue(r.start);
        // Focus is dropped first so that the field becomes first responder afresh for each row and
        // starts with everything selected, whatever the row before left behind.
        window->makeFirstResponder(nullptr);
        ASSERT_TRUE(window->makeFirstResponder(field));
        // The length is in bytes, so the row with the two-byte character selects 4. There End and
        // two Lefts go 4, 3, 1, and Delete then removes both bytes at once.
        EXPECT_EQ(field->selectedRange(), NSMakeRange(0, field->stringValue().size())) << r.start;
        keys(r.keys, r.flags);
        EXPECT_EQ(field->stringValue(), r.text) << r.start;
        EXPECT_EQ(field->selectedRange(), r.selection) << r.start << " -> " << r.text;
    }
}

TEST_F(FieldEditing, ShiftExtendsTheSelectionAndControlASelectsAll) {
    field->setStringValue("-80.0000");
    window->makeFirstResponder(field);
    keys({kHome});
    // The end where the selection began stays fixed at 0 while the other moves to 3; a shifted
    // Left then pulls that moving end back to 2 and does not collapse the selection.
    keys({kRight, kRight, kRight}, NSEventModifierFlagShift);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(0, 3));
    keys({kLeft}, NSEventModifierFlagShift);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(0, 2));
    keys({"1"}); // "-8" becomes "1"
    EXPECT_EQ(field->stringValue(), "10.0000");
    keys({"a"}, NSEventModifierFlagControl);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(0, 7));
    EXPECT_EQ(field->stringValue(), "10.0000") << "a shortcut types nothing";
    keys({kEnd});
    // The fixed end is now 7 and the moving end goes to 0, yet the range is still given from its
    // lower end.
    keys({kHome}, NSEventModifierFlagShift);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(0, 7));
    // Ranges past the text are limited to it.
    field->setSelectedRange(NSMakeRange(4, 100));
    // The text has 7 characters, so a length of 100 from 4 is cut to 3, and below a start of 50
    // becomes 7 with nothing selected.
    EXPECT_EQ(field->selectedRange(), NSMakeRange(4, 3));
    field->setSelectedRange(NSMakeRange(50, 2));
    EXPECT_EQ(field->selectedRange(), NSMakeRange(7, 0));
}

TEST_F(FieldEditing, PressesPlaceTheInsertionPointAndDragsSelect) {
    field->setStringValue("123456");
    // The first press starts editing with everything selected.
    const CGFloat y = 50;
    // Presses a full second apart count as separate single clicks. The height of 50 is the middle
    // of the field, which spans 40 to 60 in the window.
    server.postMouseDown(*window, CGPointMake(100, y), t += 1);
    server.postMouseUp(*window, CGPointMake(100, y), t += 0.01);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(0, 6));
    // A later press puts the insertion point at the nearest boundary.
    for (std::size_t k = 0; k <= 6; ++k) {
        // Positions are measured from the field's left edge, which lies at x = 10 in the window.
        // The extra 0.2 puts the press just off the boundary, so the field has to round to the
        // nearest one.
        const CGFloat x = 10 + field->xForPosition(k);
        server.postMouseDown(*window, CGPointMake(x + 0.2, y), t += 1);
        server.postMouseUp(*window, CGPointMake(x + 0.2, y), t += 0.01);
        EXPECT_EQ(field->selectedRange(), NSMakeRange(k, 0)) << k;
    }
    // Boundaries lie left to right.
    for (std::size_t k = 1; k <= 6; ++k)
        EXPECT_GT(field->xForPosition(k), field->xForPosition(k - 1));
    // A drag from boundary 1 to boundary 4 selects three characters.
    server.postMouseDown(*window, CGPointMake(10 + field->xForPosition(1), y), t += 1);
    server.postMouseDragged(*window, CGPointMake(10 + field->xForPosition(4), y), t += 0.01);
    server.postMouseUp(*window, CGPointMake(10 + field->xForPosition(4), y), t += 0.01);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(1, 3));
    // A double click selects all.
    server.postMouseDown(*window, CGPointMake(30, y), t += 1);
    server.postMouseUp(*window, CGPointMake(30, y), t += 0.01);
    // This press follows the last one by about 0.1 instead of 1 and at the same point, which makes
    // it a double click.
    server.postMouseDown(*window, CGPointMake(30, y), t += 0.1);
    server.postMouseUp(*window, CGPointMake(30, y), t += 0.01);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(0, 6));
}

TEST_F(FieldEditing, RefusalsReachTheDelegateAndEscapeCancels) {
    auto f = std::make_unique<NSNumberFormatter>();
    f->setMinimum(0.0f);
    f->setMaximum(20.0f);
    field->setFormatter(std::move(f));
    field->setStringValue("5");
    window->makeFirstResponder(field);
    // The "2" replaces the selected "5" and the next key makes "25", giving two changes;
    // setStringValue above is not counted. The maximum of 20 is checked on Return, not while
    // typing, so there is exactly one refusal.
    keys({"2", "5", "\r"});
    ASSERT_EQ(watcher.refused.size(), 1u);
    EXPECT_EQ(watcher.refused[0], "25|above the maximum");
    EXPECT_EQ(watcher.changes, 2);
    keys({"\x1b"});
    EXPECT_EQ(holder->cancels, 1);
    EXPECT_EQ(holder->last, field);
    // Escape passes the request up but does not undo the edit: the refused "25" stays and the
    // earlier "5" does not return.
    EXPECT_EQ(field->stringValue(), "25");
}

} // namespace
