// The colour picker of a window server: one per server, created on first
// use. A colour well that the user clicks attaches itself and shows the
// panel; presses and drags in the panel's red, green and blue bars change
// the colour and hand it to the attached well (which sends its action).
// The well and the panel forget each other when either goes. Main thread.
#pragma once

#include "platform/AppKit/NSWindow.h"

class NSColorWell;

class NSColorPanel : public NSWindow {
  public:
    explicit NSColorPanel(NSWindowServer* server);
    ~NSColorPanel() override;

    NSColor color() const { return color_; }
    // Shows a colour without handing it to the well.
    void setColor(const NSColor& color);
    NSColorWell* attachedWell() const { return well_; }
    // Makes well the receiver of the user's choices (detaching the previous
    // one), shows its colour and brings the panel up as the key window.
    void attachWell(NSColorWell* well);
    void detachWell(NSColorWell* well);

    // The user set a component (0 red, 1 green, 2 blue) to a value in [0, 1].
    void userSetComponent(int component, CGFloat value);

    // Geometry of the bars in the content view, bottom to top: blue, green, red.
    static CGRect barRect(int component);
    static constexpr CGFloat kWidth = 220;
    static constexpr CGFloat kHeight = 120;

  private:
    NSColor color_ = NSColor::whiteColor();
    NSColorWell* well_ = nullptr;
};
