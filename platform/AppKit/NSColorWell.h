// Colour wells: a swatch of a colour. The user's choice arrives through
// takeColorFrom (from the window server's colour picker, or a host), which
// sets the colour and sends the action. Main thread.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSControl.h"

class NSColorWell : public NSControl {
  public:
    explicit NSColorWell(CGRect frame) : NSControl(frame) {}

    NSColor color() const { return color_; }
    // Sets the colour shown, without an action.
    void setColor(const NSColor& color);
    // A colour the user picked: set it and send the action.
    void takeColorFrom(const NSColor& color);

    void drawRect(CGRect dirtyRect) override;

  private:
    NSColor color_ = NSColor::whiteColor();
};
