// The tests' search for a program's window by its WM_CLASS hint: the first
// window below the root (depth first) whose hint the test's predicate
// accepts, when that window is viewable. Windows of other clients may vanish
// while the search looks at them; the search runs in a VanishingWindows
// scope, so such a window counts as no match instead of ending the process.
#pragma once

#include "tests/hosts/lv2/support/VanishingWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

// `matches` sees each window with its WM_CLASS hint (either name may be
// null); the result is 0 when no window matches or the match is not viewable.
inline Window find_viewable_window(Display* display,
                                   const std::function<bool(Window, const XClassHint&)>& matches) {
    VanishingWindows::Scope scope(display);
    Window found = 0;
    std::function<void(Window)> walk = [&](Window w) {
        XClassHint hint{};
        if (XGetClassHint(display, w, &hint)) {
            if (matches(w, hint))
                found = w;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &n))
            return;
        for (unsigned i = 0; i < n && found == 0; ++i)
            walk(children[i]);
        if (children)
            XFree(children);
    };
    walk(DefaultRootWindow(display));
    if (found == 0)
        return 0;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, found, &a) || a.map_state != IsViewable)
        return 0;
    return found;
}
