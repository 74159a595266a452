// One-line text fields with an insertion point and a selection. A field
// that becomes the first responder selects all its text; typing replaces
// the selection, Backspace and Delete remove it (or the character before or
// after the insertion point), the arrow keys, Home and End move the
// insertion point (with Shift they extend the selection), Control-A or
// Command-A selects all, a press places the insertion point, a drag selects,
// a double click selects all. Return ends the entry: with a formatter the
// text must be a number it accepts, else the entry stays open, nothing is
// sent and the delegate hears why; then the action is sent. Escape sends
// cancelOperation: along the responder chain. Positions are byte offsets of
// the UTF-8 text, always on character boundaries. Main thread.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSControl.h"
#include "platform/AppKit/NSFont.h"
#include "platform/AppKit/NSNumberFormatter.h"
#include "platform/AppKit/NSParagraphStyle.h"
#include "platform/AppKit/NSRange.h"
#include "platform/AppKit/NSStringAttributes.h"

#include <memory>
#include <string>

// Keys without a character of their own arrive as these private-use
// characters (UTF-8 encoded in the event's characters).
inline constexpr char32_t NSUpArrowFunctionKey = 0xF700;
inline constexpr char32_t NSDownArrowFunctionKey = 0xF701;
inline constexpr char32_t NSLeftArrowFunctionKey = 0xF702;
inline constexpr char32_t NSRightArrowFunctionKey = 0xF703;
inline constexpr char32_t NSDeleteFunctionKey = 0xF728;
inline constexpr char32_t NSHomeFunctionKey = 0xF729;
inline constexpr char32_t NSEndFunctionKey = 0xF72B;

// The UTF-8 text of one character (a function key above, for example).
std::string NSStringFromCharacter(char32_t c);

class NSTextField;

// What a field tells the object that watches its editing. Main thread.
class NSTextFieldDelegate {
  public:
    virtual ~NSTextFieldDelegate() = default;
    // control:didFailToFormatString:errorDescription: the formatter refused
    // the text at Return; answering true would accept it anyway (here the
    // entry stays open whatever the answer).
    virtual bool control(NSControl* /*control*/, const std::string& /*string*/,
                         const std::string& /*errorDescription*/) {
        return false;
    }
    // controlTextDidChange: the user changed the text.
    virtual void controlTextDidChange(NSTextField* /*field*/) {}
};

class NSTextField : public NSControl {
  public:
    explicit NSTextField(CGRect frame) : NSControl(frame) {}

    // Setting the text puts the insertion point at its end.
    const std::string& stringValue() const { return text_; }
    void setStringValue(const std::string& text);
    // The text read as a number (through the formatter when there is one;
    // 0 when it is not a number), in single precision.
    float floatValue() const;
    // Shows a single-precision value (through the formatter when there is one).
    void setFloatValue(float value);

    NSNumberFormatter* formatter() const { return formatter_.get(); }
    void setFormatter(std::unique_ptr<NSNumberFormatter> formatter);

    NSTextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(NSTextFieldDelegate* delegate) { delegate_ = delegate; }

    // The selection; an empty one is the insertion point. Out-of-range
    // values are limited to the text and moved to character boundaries.
    NSRange selectedRange() const;
    void setSelectedRange(NSRange range);
    // selectText: makes the field the first responder and selects all.
    void selectText(NSObject* sender);
    // Whether the field is being edited (first responder of its window).
    bool isEditing() const;

    NSFont font() const { return font_; }
    void setFont(const NSFont& font);
    NSColor textColor() const { return text_color_; }
    void setTextColor(const NSColor& color);
    NSColor backgroundColor() const { return background_; }
    void setBackgroundColor(const NSColor& color);
    bool drawsBackground() const { return draws_background_; }
    void setDrawsBackground(bool draws);
    NSTextAlignment alignment() const { return alignment_; }
    void setAlignment(NSTextAlignment alignment);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }

    bool acceptsFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyDown(const NSEvent& event) override;
    void mouseDown(const NSEvent& event) override;
    void mouseDragged(const NSEvent& event) override;
    void drawRect(CGRect dirtyRect) override;

    // The text position nearest to x (in the field's coordinates) and the x
    // of a position, as the field lays its text out.
    std::size_t positionForX(CGFloat x) const;
    CGFloat xForPosition(std::size_t position) const;

  private:
    NSStringAttributes attributes() const;
    CGRect text_rect() const;
    void replace_selection(const std::string& with);
    void move_to(std::size_t position, bool extend);
    std::size_t previous(std::size_t position) const;
    std::size_t next(std::size_t position) const;
    void changed();

    std::string text_;
    std::unique_ptr<NSNumberFormatter> formatter_;
    NSTextFieldDelegate* delegate_ = nullptr; // not owned
    std::size_t anchor_ = 0;                  // where the selection started
    std::size_t caret_ = 0;                   // the moving end of the selection
    bool just_focused_ = false;               // became first responder on the current press
    NSFont font_ = NSFont::systemFontOfSize(12);
    NSColor text_color_ = NSColor::blackColor();
    NSColor background_ = NSColor::whiteColor();
    bool draws_background_ = false;
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    bool editable_ = true;
};
