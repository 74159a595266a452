// Event handling chain: every handler the responder does not override passes
// the event to its next responder (a view's superview), so presses a view
// does not take reach the views around it. Main thread.
#pragma once

#include "platform/AppKit/NSEvent.h"
#include "platform/AppKit/NSObject.h"

class NSResponder : public NSObject {
  public:
    virtual NSResponder* nextResponder() const { return nullptr; }
    virtual bool acceptsFirstResponder() const { return false; }
    // The window is about to make this responder its first (answer false to
    // refuse), or to take first-responder status away from it.
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    virtual void mouseDown(const NSEvent& e) { pass(&NSResponder::mouseDown, e); }
    virtual void mouseDragged(const NSEvent& e) { pass(&NSResponder::mouseDragged, e); }
    virtual void mouseUp(const NSEvent& e) { pass(&NSResponder::mouseUp, e); }
    virtual void rightMouseDown(const NSEvent& e) { pass(&NSResponder::rightMouseDown, e); }
    virtual void rightMouseUp(const NSEvent& e) { pass(&NSResponder::rightMouseUp, e); }
    virtual void mouseMoved(const NSEvent& e) { pass(&NSResponder::mouseMoved, e); }
    virtual void scrollWheel(const NSEvent& e) { pass(&NSResponder::scrollWheel, e); }
    virtual void keyDown(const NSEvent& e) { pass(&NSResponder::keyDown, e); }
    virtual void keyUp(const NSEvent& e) { pass(&NSResponder::keyUp, e); }
    virtual void mouseEntered(const NSEvent& e) { pass(&NSResponder::mouseEntered, e); }
    virtual void mouseExited(const NSEvent& e) { pass(&NSResponder::mouseExited, e); }
    // The user asked to cancel (Escape in a text field); passed along the
    // chain until someone takes it.
    virtual void cancelOperation(NSObject* sender) {
        if (NSResponder* next = nextResponder())
            next->cancelOperation(sender);
    }

  private:
    void pass(void (NSResponder::*handler)(const NSEvent&), const NSEvent& e) {
        if (NSResponder* next = nextResponder())
            (next->*handler)(e);
    }
};
