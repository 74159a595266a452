// One-line text fields. While it is the first responder the field takes
// typed characters at the end of its text, Backspace removes the last one,
// and Return ends the entry: with a formatter the text must be a number it
// accepts (else the entry stays open and nothing is sent), then the action
// is sent. Main thread.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSControl.h"
#include "platform/AppKit/NSFont.h"
#include "platform/AppKit/NSNumberFormatter.h"
#include "platform/AppKit/NSParagraphStyle.h"

#include <memory>
#include <string>

class NSTextField : public NSControl {
  public:
    explicit NSTextField(CGRect frame) : NSControl(frame) {}

    const std::string& stringValue() const { return text_; }
    void setStringValue(const std::string& text);
    // The text read as a number (through the formatter when there is one;
    // 0 when it is not a number), in single precision.
    float floatValue() const;
    // Shows a single-precision value (through the formatter when there is one).
    void setFloatValue(float value);

    NSNumberFormatter* formatter() const { return formatter_.get(); }
    void setFormatter(std::unique_ptr<NSNumberFormatter> formatter);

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
    void keyDown(const NSEvent& event) override;
    void mouseDown(const NSEvent& event) override;
    void drawRect(CGRect dirtyRect) override;

  private:
    std::string text_;
    std::unique_ptr<NSNumberFormatter> formatter_;
    NSFont font_ = NSFont::systemFontOfSize(12);
    NSColor text_color_ = NSColor::blackColor();
    NSColor background_ = NSColor::whiteColor();
    bool draws_background_ = false;
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    bool editable_ = true;
};
