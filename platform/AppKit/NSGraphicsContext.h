// The graphics context that drawing goes to. Each thread has its own current
// context, set by the window layer around every drawRect:.
#pragma once

#include "platform/CoreGraphics/CGContext.h"

class NSGraphicsContext {
  public:
    // Holds a reference to port for its lifetime.
    explicit NSGraphicsContext(CGContextRef port);
    ~NSGraphicsContext();
    NSGraphicsContext(const NSGraphicsContext&) = delete;
    NSGraphicsContext& operator=(const NSGraphicsContext&) = delete;

    // The current context of the calling thread, or null outside drawing.
    static NSGraphicsContext* currentContext();
    static void setCurrentContext(NSGraphicsContext* context);

    CGContextRef graphicsPort() const { return port_; }

    // Save and restore the port's graphics state.
    static void saveGraphicsState();
    static void restoreGraphicsState();

  private:
    CGContextRef port_;
};

// Makes a context current for a scope and restores the previous one.
class NSGraphicsContextScope {
  public:
    explicit NSGraphicsContextScope(NSGraphicsContext* context)
        : previous_(NSGraphicsContext::currentContext()) {
        NSGraphicsContext::setCurrentContext(context);
    }
    ~NSGraphicsContextScope() { NSGraphicsContext::setCurrentContext(previous_); }
    NSGraphicsContextScope(const NSGraphicsContextScope&) = delete;
    NSGraphicsContextScope& operator=(const NSGraphicsContextScope&) = delete;

  private:
    NSGraphicsContext* previous_;
};
