// The borderless, transparent, shadowed child window that carries the
// pop-up entry over a readout. It can become key so that its number field
// takes the keyboard. Main thread.
#pragma once

#include "platform/AppKit/NSWindow.h"

class FN_Pelorin_Pop_Up_Window : public NSWindow {
  public:
    // initWithContentRect:styleMask:backing:defer: whatever style, backing
    // and deferral the caller asks for, the window is borderless, buffered
    // and not deferred, with a clear background, not opaque, with a shadow.
    FN_Pelorin_Pop_Up_Window(CGRect contentRect, NSWindowStyleMask style,
                             NSBackingStoreType backing, bool defer,
                             NSWindowServer* server = nullptr);

    bool canBecomeKeyWindow() const override { return true; }
};
