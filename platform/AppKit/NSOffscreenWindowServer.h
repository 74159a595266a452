// A window server in memory: windows paint into their images and nothing is
// shown. Tests drive it with the post... input calls of NSWindowServer and
// run its idle pass with displayIfNeeded. Main thread.
#pragma once

#include "platform/AppKit/NSWindowServer.h"

class NSOffscreenWindowServer : public NSWindowServer {
  public:
    explicit NSOffscreenWindowServer(CGSize screen = CGSize{1920, 1080});

    CGRect screenFrame() const override { return CGRect{{0, 0}, screen_}; }
    std::unique_ptr<NSWindowBackend> createBackend(NSWindow& window) override;

    // How many windows asked for an idle pass since the last one.
    unsigned pendingDisplayRequests() const { return pending_; }
    void windowNeedsDisplay(NSWindow*) override { ++pending_; }
    void runIdlePass() {
        pending_ = 0;
        displayIfNeeded();
    }

    // The answer of the next menu (then -1 again), and the last menu shown.
    void setNextMenuChoice(int index) { next_choice_ = index; }
    const std::vector<std::string>& lastMenuItems() const { return last_items_; }
    CGRect lastMenuRect() const { return last_rect_; }
    int lastMenuSelection() const { return last_selected_; }
    bool popUpMenu(NSWindow* parent, CGRect screen_rect, const std::vector<std::string>& items,
                   int selected, MenuClosed closed) override;

  private:
    CGSize screen_;
    int next_choice_ = -1;
    std::vector<std::string> last_items_;
    CGRect last_rect_{};
    int last_selected_ = -1;
    unsigned pending_ = 0;
};
