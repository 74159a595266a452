// Colour wells: a swatch of a colour. A click opens the window server's
// colour panel for the well; the user's choice arrives through
// takeColorFrom, which sets the colour and sends the action. Main thread.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSControl.h"

class NSColorPanel;

class NSColorWell : public NSControl {
  public:
    explicit NSColorWell(CGRect frame) : NSControl(frame) {}
    ~NSColorWell() override;

    NSColor color() const { return color_; }
    // Sets the colour shown, without an action.
    void setColor(const NSColor& color);
    // A colour the user picked: set it and send the action.
    void takeColorFrom(const NSColor& color);

    // A click attaches the well to its server's colour panel and shows it.
    void mouseDown(const NSEvent& event) override;
    void drawRect(CGRect dirtyRect) override;

    // The panel's hook: the panel this well is attached to, or null.
    void setPanel(NSColorPanel* panel) { panel_ = panel; }
    NSColorPanel* panel() const { return panel_; }

  private:
    NSColor color_ = NSColor::whiteColor();
    NSColorPanel* panel_ = nullptr;
};
