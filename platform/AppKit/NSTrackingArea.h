// A region of a view that tells its owner when the pointer enters and
// leaves it (mouseEntered: / mouseExited:) and, when asked, of every move
// inside it (mouseMoved:). The view keeps its areas; the owner (usually the
// view itself) must outlive them. Main thread.
#pragma once

#include "platform/CoreGraphics/CGGeometry.h"

using NSTrackingAreaOptions = unsigned int;
inline constexpr NSTrackingAreaOptions NSTrackingMouseEnteredAndExited = 0x01;
inline constexpr NSTrackingAreaOptions NSTrackingMouseMoved = 0x02;
inline constexpr NSTrackingAreaOptions NSTrackingActiveWhenFirstResponder = 0x10;
inline constexpr NSTrackingAreaOptions NSTrackingActiveInKeyWindow = 0x20;
inline constexpr NSTrackingAreaOptions NSTrackingActiveInActiveApp = 0x40;
inline constexpr NSTrackingAreaOptions NSTrackingActiveAlways = 0x80;
inline constexpr NSTrackingAreaOptions NSTrackingAssumeInside = 0x100;
inline constexpr NSTrackingAreaOptions NSTrackingInVisibleRect = 0x200;
inline constexpr NSTrackingAreaOptions NSTrackingEnabledDuringMouseDrag = 0x400;

class NSResponder;

class NSTrackingArea {
  public:
    // initWithRect:options:owner:userInfo: rect in the view's coordinates
    // (ignored with NSTrackingInVisibleRect, which follows the view's
    // bounds); userInfo comes back as the events' userData.
    NSTrackingArea(CGRect rect, NSTrackingAreaOptions options, NSResponder* owner, void* userInfo)
        : rect_(rect), options_(options), owner_(owner), user_info_(userInfo) {}

    CGRect rect() const { return rect_; }
    NSTrackingAreaOptions options() const { return options_; }
    NSResponder* owner() const { return owner_; }
    void* userInfo() const { return user_info_; }

  private:
    CGRect rect_;
    NSTrackingAreaOptions options_;
    NSResponder* owner_;
    void* user_info_;
};
