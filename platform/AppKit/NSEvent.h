// Input events as views receive them. Locations are in the window's base
// coordinates (points, y up from the lower left of the window's content).
#pragma once

#include "platform/CoreGraphics/CGGeometry.h"

#include <cstdint>
#include <string>

class NSWindow;

enum NSEventType : int {
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeLeftMouseUp = 2,
    NSEventTypeRightMouseDown = 3,
    NSEventTypeRightMouseUp = 4,
    NSEventTypeMouseMoved = 5,
    NSEventTypeLeftMouseDragged = 6,
    NSEventTypeRightMouseDragged = 7,
    NSEventTypeMouseEntered = 8,
    NSEventTypeMouseExited = 9,
    NSEventTypeKeyDown = 10,
    NSEventTypeKeyUp = 11,
    NSEventTypeScrollWheel = 22,
    NSEventTypeOtherMouseDown = 25,
    NSEventTypeOtherMouseUp = 26,
    NSEventTypeOtherMouseDragged = 27,
};

using NSEventModifierFlags = std::uint64_t;
inline constexpr NSEventModifierFlags NSEventModifierFlagCapsLock = 1u << 16;
inline constexpr NSEventModifierFlags NSEventModifierFlagShift = 1u << 17;
inline constexpr NSEventModifierFlags NSEventModifierFlagControl = 1u << 18;
inline constexpr NSEventModifierFlags NSEventModifierFlagOption = 1u << 19;
inline constexpr NSEventModifierFlags NSEventModifierFlagCommand = 1u << 20;

class NSEvent {
  public:
    // A press, release, drag or move. timestamp is in seconds.
    static NSEvent mouseEvent(NSEventType type, CGPoint locationInWindow,
                              NSEventModifierFlags flags, double timestamp, NSWindow* window,
                              int clickCount);
    // A press, release, drag or move with the pointer's motion since the
    // previous pointer event: deltaX > 0 to the right, deltaY > 0 downwards
    // (screen points), as the platform reports mouse motion.
    static NSEvent mouseEvent(NSEventType type, CGPoint locationInWindow,
                              NSEventModifierFlags flags, double timestamp, NSWindow* window,
                              int clickCount, CGFloat deltaX, CGFloat deltaY);
    // The pointer entering or leaving a tracking area; userData is the
    // area's own.
    static NSEvent enterExitEvent(NSEventType type, CGPoint locationInWindow,
                                  NSEventModifierFlags flags, double timestamp, NSWindow* window,
                                  void* userData);
    // A wheel turn: deltaY > 0 upwards, deltaX > 0 to the left.
    static NSEvent scrollEvent(CGPoint locationInWindow, CGFloat deltaX, CGFloat deltaY,
                               NSEventModifierFlags flags, double timestamp, NSWindow* window);
    static NSEvent keyEvent(NSEventType type, const std::string& characters,
                            NSEventModifierFlags flags, double timestamp, NSWindow* window,
                            unsigned keyCode);

    NSEventType type() const { return type_; }
    CGPoint locationInWindow() const { return location_; }
    int clickCount() const { return click_count_; }
    CGFloat deltaX() const { return delta_x_; }
    CGFloat deltaY() const { return delta_y_; }
    NSEventModifierFlags modifierFlags() const { return flags_; }
    const std::string& characters() const { return characters_; }
    unsigned keyCode() const { return key_code_; }
    double timestamp() const { return timestamp_; }
    NSWindow* window() const { return window_; }
    void* userData() const { return user_data_; }

  private:
    NSEventType type_ = NSEventTypeMouseMoved;
    CGPoint location_{};
    int click_count_ = 0;
    CGFloat delta_x_ = 0, delta_y_ = 0;
    NSEventModifierFlags flags_ = 0;
    std::string characters_;
    unsigned key_code_ = 0;
    double timestamp_ = 0;
    NSWindow* window_ = nullptr;
    void* user_data_ = nullptr;
};
