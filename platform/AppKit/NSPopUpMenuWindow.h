// The window of a pop-up menu as window servers show it: the items one under
// the other, the current one highlighted, placed so that the selected item
// lies over the rect it pops up from. A press or a release on an item
// chooses it (a release only after the pointer has moved in the menu, so the
// release of the click that opened it does not choose); a press outside
// closes it without a choice. Main thread.
#pragma once

#include "platform/AppKit/NSWindow.h"

#include <string>
#include <vector>

class NSPopUpMenuWindow : public NSWindow {
  public:
    static constexpr CGFloat kItemHeight = 18;

    NSPopUpMenuWindow(CGRect over, const std::vector<std::string>& items, int selected,
                      CGRect screen);

    bool isDone() const { return done_; }
    // Closes the menu without a choice.
    void cancelTracking() {
        done_ = true;
        choice_ = -1;
    }
    int choice() const { return choice_; }
    int highlighted() const { return highlighted_; }
    const std::vector<std::string>& items() const { return items_; }
    // The item under a point of the window, or -1.
    int itemAt(CGPoint p) const;

    bool canBecomeKeyWindow() const override { return false; }
    void sendEvent(const NSEvent& event) override;

  private:
    std::vector<std::string> items_;
    int highlighted_;
    bool moved_ = false;
    bool done_ = false;
    int choice_ = -1;
};
