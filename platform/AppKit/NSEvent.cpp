/*
 * Builds event values for mouse, tracking, wheel and key input. Each factory fills in the fields
 * its kind of event uses and leaves the others at the defaults declared in the class, so a reader
 * can call any accessor on any event.
 */
#include "platform/AppKit/NSEvent.h"

NSEvent NSEvent::mouseEvent(NSEventType type, CGPoint location, NSEventModifierFlags flags,
                            double timestamp, NSWindow* window, int clickCount) {
    NSEvent e;
    e.type_ = type;
    e.location_ = location;
    e.flags_ = flags;
    e.timestamp_ = timestamp;
    e.window_ = window;
    e.click_count_ = clickCount;
    return e;
}

NSEvent NSEvent::mouseEvent(NSEventType type, CGPoint location, NSEventModifierFlags flags,
                            double timestamp, NSWindow* window, int clickCount, CGFloat deltaX,
                            CGFloat deltaY) {
    // The shorter overload sets the common fields and leaves both deltas at 0; only the motion is
    // added here.
    NSEvent e = mouseEvent(type, location, flags, timestamp, window, clickCount);
    e.delta_x_ = deltaX;
    e.delta_y_ = deltaY;
    return e;
}

NSEvent NSEvent::enterExitEvent(NSEventType type, CGPoint location, NSEventModifierFlags flags,
                                double timestamp, NSWindow* window, void* userData) {
    // The click count is 0, as crossing an area's edge is not a click.
    NSEvent e = mouseEvent(type, location, flags, timestamp, window, 0);
    e.user_data_ = userData;
    return e;
}

NSEvent NSEvent::scrollEvent(CGPoint location, CGFloat deltaX, CGFloat deltaY,
                             NSEventModifierFlags flags, double timestamp, NSWindow* window) {
    // The type is fixed, so callers pass none, and the click count stays 0.
    NSEvent e;
    e.type_ = NSEventTypeScrollWheel;
    e.location_ = location;
    e.delta_x_ = deltaX;
    e.delta_y_ = deltaY;
    e.flags_ = flags;
    e.timestamp_ = timestamp;
    e.window_ = window;
    return e;
}

NSEvent NSEvent::keyEvent(NSEventType type, const std::string& characters,
                          NSEventModifierFlags flags, double timestamp, NSWindow* window,
                          unsigned keyCode) {
    // No location is taken: locationInWindow gives (0, 0) for key events and says nothing about
    // the pointer.
    NSEvent e;
    e.type_ = type;
    e.characters_ = characters;
    e.flags_ = flags;
    e.timestamp_ = timestamp;
    e.window_ = window;
    e.key_code_ = keyCode;
    return e;
}
