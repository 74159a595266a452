// Group boxes: a view framing its subviews with a border and an optional
// title. Subclasses may draw their own edge in borderRect().
#pragma once

#include "platform/AppKit/NSView.h"

#include <string>

enum NSTitlePosition : int { NSNoTitle = 0, NSAboveTop = 1, NSAtTop = 2 };

class NSBox : public NSView {
  public:
    explicit NSBox(CGRect frame) : NSView(frame) {}

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    NSTitlePosition titlePosition() const { return title_position_; }
    void setTitlePosition(NSTitlePosition position);
    // The rect the border is drawn in: the bounds, less a title band at the
    // top when a title is shown.
    CGRect borderRect() const;
    // A thin grey border and the title, in the platform's plain style.
    void drawRect(CGRect dirtyRect) override;

  private:
    std::string title_ = "Title";
    NSTitlePosition title_position_ = NSNoTitle;
};
