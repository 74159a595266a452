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

  private:
    CGSize screen_;
    unsigned pending_ = 0;
};
