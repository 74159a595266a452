// The start and the end of a user gesture that changes a widget's value:
// press to release, a burst of wheel motion, a text entry. The main view
// turns them into automation touch for hosts that record it. Programmatic
// setters never call them, and they change nothing the value callbacks do.
#pragma once

#include "platform/AppKit/NSObject.h"

struct FN_Pelorin_Gesture_Hooks {
    NSObject* target = nullptr; // not owned: the target owns the widget
    NSSelector began = nullptr;
    NSSelector ended = nullptr;

    // Main thread. Each sends its selector with the widget as sender; nothing
    // happens when no target or selector is set.
    void begin(NSObject* sender) const { NSPerformSelector(target, began, sender); }
    void end(NSObject* sender) const { NSPerformSelector(target, ended, sender); }
};

// Every widget that changes a value offers
//     void set_gesture_callbacks(NSSelector began, NSSelector ended, NSObject* target);
// and calls begin() once when a gesture starts and end() once when it stops
// (a wheel burst ends after a quiet interval), in that order, around the
// value callbacks of the gesture.
