// Pop-up buttons: a list of item titles with one selected. A click (or
// performClickWithFrame:inView:) shows the list as a menu through the window
// server and returns at once; when the menu closes, a choice selects that
// item and sends the action. Main thread.
#pragma once

#include "platform/AppKit/NSControl.h"

#include <functional>
#include <memory>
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
    // window coordinates) and returns at once: true when a menu opened.
    // When it closes, a chosen item is selected and the action sent, then
    // `closed` learns whether an item was chosen. Neither happens when the
    // button is gone by then.
    bool performClickWithFrame(CGRect frame, NSView* view,
                               std::function<void(bool chosen)> closed = {});

    void mouseDown(const NSEvent& event) override;
    void drawRect(CGRect dirtyRect) override;

  private:
    std::vector<std::string> items_;
    int selected_ = -1;
    // Lives as long as the button: an open menu's completion checks it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
