#include "platform/AppKit/NSWindowController.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSWindowServer.h"

NSWindowController::NSWindowController(const std::string& windowNibName, const NSBundle& bundle,
                                       const NSNibClassRegistry& registry)
    : nib_name_(windowNibName), bundle_(bundle), registry_(registry) {}

NSWindowController::~NSWindowController() {
    // Windows go before the other objects of the layout.
    for (auto& o : objects_)
        if (dynamic_cast<NSWindow*>(o.get()))
            o.reset();
    objects_.clear();
}

NSWindow* NSWindowController::window() {
    if (!tried_) {
        tried_ = true;
        std::string error;
        loaded_ = bundle_.loadNibNamed(nib_name_, this, registry_, &objects_, &error);
        if (loaded_)
            windowDidLoad();
    }
    return loaded_ ? window_outlet : nullptr;
}

void NSWindowController::showWindow(NSObject* sender) {
    NSWindow* w = window();
    if (!w)
        return;
    if (auto* view = dynamic_cast<NSView*>(sender))
        if (NSWindow* host = view->window(); host && host != w) {
            if (!w->server())
                w->setServer(host->server());
            // Shown for a view: a dialog of that view's window, opening
            // beside it.
            if (!w->isVisible()) {
                w->setOwnerWindow(host);
                w->placeAtNextShowing();
            }
        }
    w->makeKeyAndOrderFront(sender);
}

void NSWindowController::registerClasses(NSNibClassRegistry& registry) {
    registry.registerClass("NSWindow", "", [](CGRect frame) -> std::unique_ptr<NSObject> {
        return std::make_unique<NSWindow>(frame,
                                          NSWindowStyleMaskTitled | NSWindowStyleMaskClosable,
                                          NSBackingStoreBuffered, false);
    });
    registry.registerClass("NSWindowController", "", nullptr);
    registry.registerOutlet("NSWindowController", "window", &NSWindowController::window_outlet);
}
