// Views that send an action to a target when the user acts on them.
#pragma once

#include "platform/AppKit/NSView.h"

class NSControl : public NSView {
  public:
    explicit NSControl(CGRect frame) : NSView(frame) {}

    NSObject* target() const { return target_; }
    NSSelector action() const { return action_; }
    void setTarget(NSObject* target) { target_ = target; }
    void setAction(NSSelector action) { action_ = action; }
    // Sends the action to the target with this control as sender; false
    // when either is missing. Main thread.
    bool sendAction() {
        if (!target_ || !action_)
            return false;
        NSPerformSelector(target_, action_, this);
        return true;
    }

  private:
    NSObject* target_ = nullptr; // not owned
    NSSelector action_ = nullptr;
};
