// Pop-up buttons: a list of item titles with one selected. A click (or
// performClickWithFrame:inView:) shows the list as a menu through the window
// server and waits until it closes; a choice selects that item and sends the
// action. Main thread.
#pragma once

#include "platform/AppKit/NSControl.h"

#include <string>
#include <vector>

class NSPopUpButton : public NSControl {
  public:
    explicit NSPopUpButton(CGRect frame) : NSControl(frame) {}

    void addItemWithTitle(const std::string& title);
    // An index past the end appends.
    void insertItemWithTitle(const std::string& title, int index);
    void removeAllItems();
    int numberOfItems() const { return static_cast<int>(items_.size()); }
    const std::vector<std::string>& itemTitles() const { return items_; }

    // -1 when nothing is selected (no items).
    int indexOfSelectedItem() const { return selected_; }
    // An index out of range selects nothing.
    void selectItemAtIndex(int index);
    // Empty when nothing is selected.
    std::string titleOfSelectedItem() const;

    // Shows the items as a menu at frame (in view's coordinates; null view:
    // window coordinates) and returns when it closes: true when the user
    // chose an item (which is now selected; the action has been sent).
    bool performClickWithFrame(CGRect frame, NSView* view);

    void mouseDown(const NSEvent& event) override;
    void drawRect(CGRect dirtyRect) override;

  private:
    std::vector<std::string> items_;
    int selected_ = -1;
};
