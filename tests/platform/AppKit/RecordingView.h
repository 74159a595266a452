// A view that records the events it takes (or passes them on) and counts its
// paints; it fills its bounds with a colour.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSView.h"

#include <vector>

class RecordingView : public NSView {
  public:
    struct Seen {
        NSEventType type;
        CGPoint local; // in this view's coordinates
        int clicks;
        CGFloat dx, dy;
        std::string characters;
    };

    RecordingView(CGRect frame, bool takes_presses, NSColor fill = NSColor::clearColor())
        : NSView(frame), takes_(takes_presses), fill_(fill) {}

    void mouseDown(const NSEvent& e) override {
        if (!take(e))
            NSView::mouseDown(e);
    }
    void mouseDragged(const NSEvent& e) override {
        if (!take(e))
            NSView::mouseDragged(e);
    }
    void mouseUp(const NSEvent& e) override {
        if (!take(e))
            NSView::mouseUp(e);
    }
    void scrollWheel(const NSEvent& e) override {
        if (!take(e))
            NSView::scrollWheel(e);
    }
    void keyDown(const NSEvent& e) override {
        if (!take(e))
            NSView::keyDown(e);
    }
    bool acceptsFirstResponder() const override { return takes_; }
    bool mouseDownCanMoveWindow() const override { return moves_window; }

    void drawRect(CGRect) override {
        ++paints;
        if (fill_.alphaComponent() > 0) {
            fill_.setFill();
            CGContextFillRect(NSGraphicsContext::currentContext()->graphicsPort(), bounds());
        }
    }

    std::vector<Seen> seen;
    int paints = 0;
    bool moves_window = false;

  private:
    // Records the event when the view takes events; false passes it on.
    bool take(const NSEvent& e) {
        if (!takes_)
            return false;
        seen.push_back(Seen{e.type(), convertPointFromView(e.locationInWindow(), nullptr),
                            e.clickCount(), e.deltaX(), e.deltaY(), e.characters()});
        return true;
    }
    bool takes_;
    NSColor fill_;
};
