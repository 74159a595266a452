#include "editor/widgets/FN_Pelorin_Pop_Up_Window.h"

FN_Pelorin_Pop_Up_Window::FN_Pelorin_Pop_Up_Window(CGRect contentRect, NSWindowStyleMask,
                                                   NSBackingStoreType, bool, NSWindowServer* server)
    : NSWindow(contentRect, NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false, server) {
    setBackgroundColor(NSColor::clearColor());
    setOpaque(false);
    setHasShadow(true);
}
