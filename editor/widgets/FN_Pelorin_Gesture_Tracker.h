// Turns a widget's overlapping gestures (a press with its drags, an open
// text entry, a burst of wheel motion) into one begin and one end through
// the widget's gesture hooks: begin when the first of them starts, end when
// the last of them stops. A wheel burst stops after a quiet interval, timed
// on the run loop of the thread that scrolls (the main thread's), or at the
// next gesture's start when no run loop turns. Main thread.
#pragma once

#include "editor/widgets/FN_Pelorin_Gesture_Hooks.h"

#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFRunLoop.h"

class FN_Pelorin_Gesture_Tracker {
  public:
    // Seconds without wheel motion that end a burst.
    static constexpr double kWheelQuietSeconds = 0.3;

    explicit FN_Pelorin_Gesture_Tracker(NSObject* sender) : sender_(sender) {}
    ~FN_Pelorin_Gesture_Tracker();
    FN_Pelorin_Gesture_Tracker(const FN_Pelorin_Gesture_Tracker&) = delete;
    FN_Pelorin_Gesture_Tracker& operator=(const FN_Pelorin_Gesture_Tracker&) = delete;

    void set_hooks(NSSelector began, NSSelector ended, NSObject* target) {
        hooks_ = FN_Pelorin_Gesture_Hooks{target, began, ended};
    }

    enum Kind { press = 1, entry = 2, wheel = 4 };
    // Starts (idempotent) or stops a gesture of one kind.
    void start(Kind kind);
    void stop(Kind kind);
    // A wheel event at timestamp (seconds): starts a burst, or continues the
    // one under way; a burst whose last motion is older than the quiet
    // interval ends first.
    void wheel_motion(double timestamp);
    bool active() const { return active_ != 0; }

  private:
    void schedule_wheel_end();
    void cancel_wheel_timer();

    NSObject* sender_;
    FN_Pelorin_Gesture_Hooks hooks_;
    unsigned active_ = 0;
    double last_wheel_ = 0;
    static void wheel_timer_fired(CFRunLoopTimerRef timer, void* info);
    CFRunLoopTimerRef timer_ = nullptr;
};
