// Window controllers: own a window loaded from a layout file on first use.
// The layout's owner is the controller; its outlet "window" names the
// window object (class NSWindow, whose subviews fill its content view).
// Main thread.
#pragma once

#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSWindow.h"

#include <memory>
#include <string>

class NSWindowController : public NSObject {
  public:
    // The layout is loaded from bundle with the registry when the window is
    // first needed; both must outlive the controller.
    NSWindowController(const std::string& windowNibName, const NSBundle& bundle,
                       const NSNibClassRegistry& registry);
    ~NSWindowController() override;

    // The window, loading the layout first if needed; null when it fails
    // (the loader has logged why).
    NSWindow* window();
    bool isWindowLoaded() const { return loaded_; }
    // Sent once, after the layout is loaded.
    virtual void windowDidLoad() {}
    // Shows the window and makes it key. When the sender is a view in a
    // window, a window without a server joins that window's server, and a
    // window not shown yet becomes that window's dialog (NSWindow's owner):
    // it opens beside it.
    void showWindow(NSObject* sender);

    // Outlet target of the layout.
    NSWindow* window_outlet = nullptr;

    // Adds the controller's class ("NSWindowController", outlet "window")
    // and "NSWindow" to a registry.
    static void registerClasses(NSNibClassRegistry& registry);

  private:
    std::string nib_name_;
    const NSBundle& bundle_;
    const NSNibClassRegistry& registry_;
    NSNibTopLevelObjects objects_;
    bool loaded_ = false;
    bool tried_ = false;
};
