#include "editor/widgets/FN_Pelorin_Gesture_Tracker.h"

FN_Pelorin_Gesture_Tracker::~FN_Pelorin_Gesture_Tracker() {
    cancel_wheel_timer();
}

void FN_Pelorin_Gesture_Tracker::start(Kind kind) {
    if (active_ & kind)
        return;
    const bool first = active_ == 0;
    active_ |= kind;
    if (first)
        hooks_.begin(sender_);
}

void FN_Pelorin_Gesture_Tracker::stop(Kind kind) {
    if (!(active_ & kind))
        return;
    active_ &= ~static_cast<unsigned>(kind);
    if (kind == wheel)
        cancel_wheel_timer();
    if (active_ == 0)
        hooks_.end(sender_);
}

void FN_Pelorin_Gesture_Tracker::wheel_motion(double timestamp) {
    if ((active_ & wheel) && timestamp - last_wheel_ > kWheelQuietSeconds)
        stop(wheel);
    last_wheel_ = timestamp;
    start(wheel);
    schedule_wheel_end();
}

void FN_Pelorin_Gesture_Tracker::wheel_timer_fired(CFRunLoopTimerRef, void* info) {
    static_cast<FN_Pelorin_Gesture_Tracker*>(info)->stop(wheel);
}

void FN_Pelorin_Gesture_Tracker::schedule_wheel_end() {
    const CFAbsoluteTime when = CFAbsoluteTimeGetCurrent() + kWheelQuietSeconds;
    if (timer_ && CFRunLoopTimerIsValid(timer_)) {
        CFRunLoopTimerSetNextFireDate(timer_, when);
        return;
    }
    cancel_wheel_timer();
    CFRunLoopTimerContext context{0, this, nullptr, nullptr, nullptr};
    timer_ = CFRunLoopTimerCreate(kCFAllocatorDefault, when, 0, 0, 0, wheel_timer_fired, &context);
    if (timer_)
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer_, kCFRunLoopCommonModes);
}

void FN_Pelorin_Gesture_Tracker::cancel_wheel_timer() {
    if (!timer_)
        return;
    CFRunLoopTimerRef t = timer_;
    timer_ = nullptr;
    CFRunLoopTimerInvalidate(t);
    CFRelease(t);
}
