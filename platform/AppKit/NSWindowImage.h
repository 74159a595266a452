// The pixels of a window's last paint, for window servers (which show them)
// and tests (which read them): a cairo image surface of premultiplied ARGB32,
// scale × frame size, owned by the window and valid until its next paint or
// its end. Null before the first paint. Main thread.
#pragma once

#include <cairo.h>

class NSWindow;

struct NSWindowImageAccess {
    static cairo_surface_t* surface(const NSWindow& window);
};

inline cairo_surface_t* NSWindowImage(const NSWindow& window) {
    return NSWindowImageAccess::surface(window);
}
