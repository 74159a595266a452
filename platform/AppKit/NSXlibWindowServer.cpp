// X11 window server: X windows for NSWindows, X input as NSEvents.
#include "platform/AppKit/NSXlibWindowServer.h"
#include "platform/AppKit/NSPopUpMenuWindow.h"
#include "platform/AppKit/NSTextField.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSWindowImage.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <poll.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/CoreFoundation/CFFileDescriptor.h"

namespace {

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// Translates the X state mask of an event into AppKit flags: Mod1 counts as Option and Mod4 as
// Command. X reports the state from just before the event, so the press of Shift itself arrives
// without the Shift flag.
NSEventModifierFlags modifiers_of(unsigned state) {
    NSEventModifierFlags f = 0;
    if (state & ShiftMask)
        f |= NSEventModifierFlagShift;
    if (state & ControlMask)
        f |= NSEventModifierFlagControl;
    if (state & Mod1Mask)
        f |= NSEventModifierFlagOption;
    if (state & Mod4Mask)
        f |= NSEventModifierFlagCommand;
    if (state & LockMask)
        f |= NSEventModifierFlagCapsLock;
    return f;
}

// The character a key without text of its own arrives as (0: none).
char32_t function_key(KeySym sym) {
    // The XK_KP_ names are what the keypad sends with Num Lock off. With it on the keypad sends
    // digit keysyms, which fall to the default, and processEvents keeps the text XLookupString
    // gave.
    switch (sym) {
    case XK_Left:
    case XK_KP_Left:
        return NSLeftArrowFunctionKey;
    case XK_Right:
    case XK_KP_Right:
        return NSRightArrowFunctionKey;
    case XK_Up:
    case XK_KP_Up:
        return NSUpArrowFunctionKey;
    case XK_Down:
    case XK_KP_Down:
        return NSDownArrowFunctionKey;
    case XK_Home:
    case XK_KP_Home:
        return NSHomeFunctionKey;
    case XK_End:
    case XK_KP_End:
        return NSEndFunctionKey;
    case XK_Delete:
    case XK_KP_Delete:
        return NSDeleteFunctionKey;
    default:
        return 0;
    }
}

// Errors on windows of other clients (a host's window that has just gone)
// are answers, not faults: while one lives, errors are counted instead of
// reaching the handler installed before it, which is back afterwards.
class ForeignWindowErrors {
  public:
    explicit ForeignWindowErrors(Display* d) : display_(d) {
        XSync(d, False);
        count_ = 0;
        previous_ = XSetErrorHandler(&ForeignWindowErrors::handle);
    }
    ~ForeignWindowErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ForeignWindowErrors(const ForeignWindowErrors&) = delete;
    ForeignWindowErrors& operator=(const ForeignWindowErrors&) = delete;
    bool any() {
        XSync(display_, False);
        return count_ > 0;
    }

  private:
    static int handle(Display*, XErrorEvent*) {
        ++count_;
        return 0;
    }
    static inline int count_ = 0;
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

// The parent of w; 0 when w is the root or gone.
Window parent_of(Display* d, Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent == root ? 0 : parent;
}

} // namespace

struct NSXlibWindowServer::Impl {
    std::map<Window, NSWindow*> windows;
    std::map<Window, class NSXlibBackend*> backends;
    Atom wm_delete = 0, wm_protocols = 0, motif_hints = 0, net_wm_state = 0, net_wm_state_above = 0;
    Atom net_wm_name = 0, utf8_string = 0, net_wm_pid = 0, net_wm_window_type = 0, type_normal = 0,
         type_dialog = 0, type_popup_menu = 0, wm_state = 0, net_frame_extents = 0;
    int pressed_button = -1;                      // NSEvent button of the press in progress
    std::unique_ptr<NSPopUpMenuWindow> open_menu; // the menu being shown, if any
    NSWindowServer::MenuClosed menu_closed;
    std::chrono::steady_clock::time_point menu_opened, menu_shown;
    bool menu_was_mapped = false, menu_grabbed = false;
    // Not retained. Non-null means scheduled: scheduleInRunLoop refuses a second loop while it is
    // set, and unscheduleFromRunLoop returns at once when it is null.
    CFRunLoopRef run_loop = nullptr;
    CFFileDescriptorRef descriptor = nullptr;
    CFRunLoopSourceRef source = nullptr;
    CFRunLoopTimerRef timer = nullptr;
    CFStringRef mode = nullptr; // the mode of run_loop we are scheduled in, retained
};

class NSXlibBackend : public NSWindowBackend {
    struct XRect {
        int x, y;
        unsigned w, h;
    };

  public:
    NSXlibBackend(NSXlibWindowServer& server, NSWindow& window) : server_(server), window_(window) {
        Display* d = dpy(server.display_);
        const int screen = DefaultScreen(d);
        const Window parent = window.nativeParent() ? static_cast<Window>(window.nativeParent())
                                                    : RootWindow(d, screen);
        XVisualInfo info{};
        Visual* visual = DefaultVisual(d, screen);
        int depth = DefaultDepth(d, screen);
        XSetWindowAttributes attrs{};
        unsigned long mask = CWEventMask | CWBorderPixel;
        // A window that is not opaque gets an alpha visual where there is one.
        if (!window.isOpaque() && XMatchVisualInfo(d, screen, 32, TrueColor, &info)) {
            visual = info.visual;
            depth = 32;
            colormap_ = XCreateColormap(d, RootWindow(d, screen), visual, AllocNone);
            attrs.colormap = colormap_;
            attrs.background_pixel = 0;
            mask |= CWColormap | CWBackPixel;
        }
        // Inside a host's window: that window's visual and depth (a child of
        // another visual needs its own colormap, else the X server refuses
        // it), unless we chose an alpha visual above.
        XWindowAttributes parent_attrs{};
        if (window.nativeParent() && depth != 32 &&
            XGetWindowAttributes(d, parent, &parent_attrs) && parent_attrs.visual != nullptr &&
            parent_attrs.c_class == InputOutput && parent_attrs.visual != visual) {
            visual = parent_attrs.visual;
            depth = parent_attrs.depth;
            colormap_ = XCreateColormap(d, RootWindow(d, screen), visual, AllocNone);
            attrs.colormap = colormap_;
            mask |= CWColormap;
        }
        visual_ = visual;
        attrs.border_pixel = 0;
        attrs.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                           ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask |
                           FocusChangeMask | EnterWindowMask | LeaveWindowMask;
        // Borderless child windows (pop-ups) are placed exactly, undecorated.
        if (!window.nativeParent() && window.parentWindow() &&
            window.styleMask() == NSWindowStyleMaskBorderless) {
            attrs.override_redirect = True;
            mask |= CWOverrideRedirect;
            pop_up_ = true;
        }
        const XRect g = geometry(window.frame());
        xid_ = XCreateWindow(d, parent, g.x, g.y, g.w, g.h, 0, depth, InputOutput, visual, mask,
                             &attrs);
        auto& impl = *server.impl_;
        impl.windows[xid_] = &window;
        impl.backends[xid_] = this;
        XSetWMProtocols(d, xid_, &impl.wm_delete, 1);
        if (window.styleMask() == NSWindowStyleMaskBorderless && !window.nativeParent()) {
            long hints[5] = {2, 0, 0, 0, 0}; // decorations: none
            XChangeProperty(d, xid_, impl.motif_hints, impl.motif_hints, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(hints), 5);
        }
        if (window.level() > 0 && !window.nativeParent())
            XChangeProperty(d, xid_, impl.net_wm_state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&impl.net_wm_state_above), 1);
        if (NSWindow* p = window.parentWindow())
            if (p->nativeHandle())
                XSetTransientForHint(d, xid_, static_cast<Window>(p->nativeHandle()));
        width_ = g.w;
        height_ = g.h;
        set_identity();
        updateProperties();
        set_size_hints(g);
        surface_ = cairo_xlib_surface_create(d, xid_, visual_, g.w, g.h);
    }

    // What a desktop knows a top-level window by: WM_CLASS, the process
    // and its machine (_NET_WM_PID makes sense only with the latter), and
    // the kind of window (_NET_WM_WINDOW_TYPE).
    void set_identity() {
        if (window_.nativeParent())
            return;
        Display* d = dpy(server_.display_);
        auto& impl = *server_.impl_;
        XClassHint hint{const_cast<char*>("pelorin"), const_cast<char*>("Pelorin")};
        XSetClassHint(d, xid_, &hint);
        const long pid = static_cast<long>(getpid());
        XChangeProperty(d, xid_, impl.net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
            char* list[] = {host};
            XTextProperty text{};
            if (XStringListToTextProperty(list, 1, &text)) {
                XSetWMClientMachine(d, xid_, &text);
                XFree(text.value);
            }
        }
    }

    // The name (WM_NAME and, in UTF-8, _NET_WM_NAME), the kind of window
    // and, for a dialog, the top-level window it belongs to.
    void updateProperties() override {
        if (window_.nativeParent())
            return;
        Display* d = dpy(server_.display_);
        auto& impl = *server_.impl_;
        NSWindow* owner = window_.ownerWindow();
        const Atom type = pop_up_ ? impl.type_popup_menu
                          : owner ? impl.type_dialog
                                  : impl.type_normal;
        XChangeProperty(d, xid_, impl.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        if (pop_up_)
            return;
        const std::string name = window_.title().empty() ? "Pelorin" : window_.title();
        char* list[] = {const_cast<char*>(name.c_str())};
        XTextProperty text{};
        if (Xutf8TextListToTextProperty(d, list, 1, XStdICCTextStyle, &text) >= Success) {
            XSetWMName(d, xid_, &text);
            XSetWMIconName(d, xid_, &text);
            XFree(text.value);
        }
        XChangeProperty(d, xid_, impl.net_wm_name, impl.utf8_string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(name.data()),
                        static_cast<int>(name.size()));
        if (owner && owner != &window_) {
            // The first window of the chain of owners: a dialog of a dialog
            // belongs to the editor too.
            NSWindow* first = owner;
            for (int n = 0; first->ownerWindow() && first->ownerWindow() != &window_ && n < 16; ++n)
                first = first->ownerWindow();
            if (const Window top = server_.topLevelOf(*first))
                XSetTransientForHint(d, xid_, top);
        }
        XFlush(d);
    }

    // Where a top-level window asked to be and, unless the window is
    // resizable, its one size: a window manager neither enlarges nor
    // shrinks it, and a toolkit embedding the window sizes its socket to
    // it. The obsolete width and height fields stay unset (the window's
    // geometry is its size); checkers that compare them with the minimum
    // and maximum would take the window for a toolkit's fixed dialog.
    void set_size_hints(const XRect& g) {
        XSizeHints size{};
        if (!window_.nativeParent()) {
            size.flags = PPosition | USPosition;
            size.x = g.x;
            size.y = g.y;
        }
        if (!(window_.styleMask() & NSWindowStyleMaskResizable)) {
            size.flags |= PMinSize | PMaxSize | PBaseSize;
            size.min_width = size.max_width = size.base_width = static_cast<int>(g.w);
            size.min_height = size.max_height = size.base_height = static_cast<int>(g.h);
        }
        XSetWMNormalHints(dpy(server_.display_), xid_, &size);
    }

    ~NSXlibBackend() override {
        Display* d = dpy(server_.display_);
        if (!destroyed_)
            release_input();
        auto& impl = *server_.impl_;
        impl.windows.erase(xid_);
        impl.backends.erase(xid_);
        cairo_surface_destroy(surface_);
        if (!destroyed_) // a host may have destroyed it with its parent already
            XDestroyWindow(d, xid_);
        if (colormap_)
            XFreeColormap(d, colormap_);
        XFlush(d);
    }

    void show() override {
        updateProperties(); // an owner's window may have come since
        shown_ = true;
        XMapRaised(dpy(server_.display_), xid_);
        XFlush(dpy(server_.display_));
    }
    void hide() override {
        release_input();
        shown_ = false;
        XUnmapWindow(dpy(server_.display_), xid_);
        mapped_ = false;
        XFlush(dpy(server_.display_));
    }
    void setFrame(CGRect frame) override {
        const XRect g = geometry(frame);
        Display* d = dpy(server_.display_);
        if (window_.nativeParent())
            XResizeWindow(d, xid_, g.w, g.h);
        else
            XMoveResizeWindow(d, xid_, g.x, g.y, g.w, g.h);
        set_size_hints(g);
        if (g.w != width_ || g.h != height_) {
            cairo_xlib_surface_set_size(surface_, g.w, g.h);
            width_ = g.w;
            height_ = g.h;
        }
        XFlush(d);
    }
    void present(cairo_surface_t* image) override {
        last_ = image;
        if (!mapped_ || !image)
            return;
        cairo_t* cr = cairo_create(surface_);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
        XFlush(dpy(server_.display_));
    }
    void raise() override {
        XRaiseWindow(dpy(server_.display_), xid_);
        XFlush(dpy(server_.display_));
    }
    void takeFocus() override {
        want_focus_ = true;
        focus_if_mapped();
    }
    std::uintptr_t nativeHandle() const override { return xid_; }
    // Above-normal levels ask the window manager to keep the window above
    // (before mapping as a property, after it as a request to the root);
    // the server's restacking keeps the order where no manager runs.
    void setLevel(CGWindowLevel level) override {
        if (window_.nativeParent())
            return;
        Display* d = dpy(server_.display_);
        auto& impl = *server_.impl_;
        if (!mapped_) {
            if (level > 0)
                XChangeProperty(d, xid_, impl.net_wm_state, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&impl.net_wm_state_above), 1);
            else
                XDeleteProperty(d, xid_, impl.net_wm_state);
        } else {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = xid_;
            e.xclient.message_type = impl.net_wm_state;
            e.xclient.format = 32;
            e.xclient.data.l[0] = level > 0 ? 1 : 0; // add or remove
            e.xclient.data.l[1] = static_cast<long>(impl.net_wm_state_above);
            e.xclient.data.l[3] = 1; // a normal application
            XSendEvent(d, DefaultRootWindow(d), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &e);
        }
        XFlush(d);
    }

    void mapped() {
        // A MapNotify of a window hidden since: it is no longer mapped, and
        // giving it the focus would be an X error.
        if (!shown_)
            return;
        mapped_ = true;
        focus_if_mapped();
        mapped_at_ = std::chrono::steady_clock::now();
        refocus_count_ = 0;
        holdInput();
        update_origin();
        present(NSWindowImage(window_));
    }
    void exposed() { present(NSWindowImage(window_)); }
    bool isMapped() const { return mapped_; }
    void destroyed() {
        destroyed_ = true;
        mapped_ = false;
    }
    void unmapped() {
        mapped_ = false;
        // X lets go of the grabs of an unviewable window.
        holds_keyboard_ = false;
        holds_pointer_ = false;
    }
    // Whether this pop-up holds the pointer (presses outside our windows
    // reach it).
    bool holdsPointer() const { return holds_pointer_; }
    // A key pop-up (the text entry) holds the keyboard and the pointer
    // while it is shown, with the events for our own windows reported as
    // usual: typing reaches it whichever window the host or the window
    // manager gives the focus to, and a press outside all our windows
    // reaches it too (and closes it). Where another client holds one (a
    // window manager still busy with the click that opened the entry), it
    // is tried again on the server's passes for a second after mapping;
    // then the focus alone has to do.
    void holdInput() {
        if (!pop_up_ || !mapped_ || (holds_keyboard_ && holds_pointer_) ||
            !window_.canBecomeKeyWindow() || !window_.isKeyWindow() ||
            std::chrono::steady_clock::now() - mapped_at_ > std::chrono::seconds(1))
            return;
        Display* d = dpy(server_.display_);
        if (!holds_keyboard_)
            holds_keyboard_ = XGrabKeyboard(d, xid_, True, GrabModeAsync, GrabModeAsync,
                                            CurrentTime) == GrabSuccess;
        if (!holds_pointer_)
            holds_pointer_ =
                XGrabPointer(d, xid_, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
        XFlush(d);
    }
    bool isPopUp() const { return pop_up_; }
    // Focus went to a window that is not ours (an ancestor of an embedded
    // window of ours, a host's top-level): a key pop-up that does not hold
    // the keyboard takes the focus back, a few times per showing, so that a
    // host or window manager moving the focus as the pop-up opens cannot
    // leave it without the keys (and cannot fight it for ever).
    void focusTakenByAncestor() {
        if (!pop_up_ || holds_keyboard_ || !mapped_ || refocus_count_ >= 3)
            return;
        ++refocus_count_;
        XSetInputFocus(dpy(server_.display_), xid_, RevertToParent, CurrentTime);
        XFlush(dpy(server_.display_));
    }

    // Window-pixel position to window points, y up.
    CGPoint to_points(int x, int y) const {
        const CGFloat s = server_.scaleFactor();
        return CGPoint{x / s, (height_ - y) / s};
    }

    // The frame's origin from where the window really is on the root.
    void update_origin() {
        // Inverse of geometry(): X measures down from the top of the screen, frames up from the
        // bottom. On a 1080 pixel high screen at scale 2, a 400 pixel high window whose top is at
        // 580 gets the y origin (1080 - 580 - 400) / 2 = 50. The frame's size is left as it was.
        Display* d = dpy(server_.display_);
        int rx = 0, ry = 0;
        Window child;
        if (!XTranslateCoordinates(d, xid_, DefaultRootWindow(d), 0, 0, &rx, &ry, &child))
            return;
        const CGFloat s = server_.scaleFactor();
        const CGFloat screen_h = DisplayHeight(d, DefaultScreen(d));
        CGRect f = window_.frame();
        f.origin = CGPoint{rx / s, (screen_h - ry - height_) / s};
        window_.serverMovedFrame(f);
    }

  private:
    XRect geometry(CGRect frame) const {
        Display* d = dpy(server_.display_);
        const CGFloat s = server_.scaleFactor();
        const CGFloat screen_h = DisplayHeight(d, DefaultScreen(d));
        // X sizes and positions are 16-bit; NaN counts as 0.
        auto px = [](double v, double lo, double hi) {
            return std::isnan(v) ? std::clamp(0.0, lo, hi) : std::clamp(std::round(v), lo, hi);
        };
        const auto w = static_cast<unsigned>(px(frame.size.width * s, 1, 32767));
        const auto h = static_cast<unsigned>(px(frame.size.height * s, 1, 32767));
        if (window_.nativeParent())
            return XRect{0, 0, w, h};
        const int x = static_cast<int>(px(frame.origin.x * s, -32000, 32000));
        const int y = static_cast<int>(
            px(screen_h - (frame.origin.y + frame.size.height) * s, -32000, 32000));
        return XRect{x, y, w, h};
    }
    void release_input() {
        if (!holds_keyboard_ && !holds_pointer_)
            return;
        Display* d = dpy(server_.display_);
        if (holds_pointer_)
            XUngrabPointer(d, CurrentTime);
        if (holds_keyboard_)
            XUngrabKeyboard(d, CurrentTime);
        holds_keyboard_ = false;
        holds_pointer_ = false;
        XFlush(d);
    }
    void focus_if_mapped() {
        if (want_focus_ && mapped_) {
            XSetInputFocus(dpy(server_.display_), xid_, RevertToParent, CurrentTime);
            XFlush(dpy(server_.display_));
            want_focus_ = false;
        }
    }

    NSXlibWindowServer& server_;
    NSWindow& window_;
    Window xid_ = 0;
    Colormap colormap_ = 0;
    Visual* visual_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
    cairo_surface_t* last_ = nullptr;
    unsigned width_ = 0, height_ = 0;
    bool mapped_ = false;
    bool want_focus_ = false;
    bool destroyed_ = false;
    bool shown_ = false;  // between show() and hide()
    bool pop_up_ = false; // override-redirect child window
    bool holds_keyboard_ = false, holds_pointer_ = false;
    std::chrono::steady_clock::time_point mapped_at_{};
    int refocus_count_ = 0;
};

NSXlibWindowServer::NSXlibWindowServer(const char* displayName) : impl_(std::make_unique<Impl>()) {
    Display* d = XOpenDisplay(displayName);
    if (!d) {
        error_ =
            std::string("cannot open X display ") + (displayName ? displayName : "(from $DISPLAY)");
        return;
    }
    display_ = d;
    impl_->wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    impl_->wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    impl_->motif_hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    impl_->net_wm_state = XInternAtom(d, "_NET_WM_STATE", False);
    impl_->net_wm_state_above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    impl_->net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    impl_->utf8_string = XInternAtom(d, "UTF8_STRING", False);
    impl_->net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    impl_->net_wm_window_type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    impl_->type_normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    impl_->type_dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    impl_->type_popup_menu = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    impl_->wm_state = XInternAtom(d, "WM_STATE", False);
    impl_->net_frame_extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    // The desktop's multiple-click time, where its X resources give one
    // ("*multiClickTime: 300", in milliseconds); otherwise the default stays.
    if (const char* ms = XGetDefault(d, "pelorin", "multiClickTime")) {
        char* end = nullptr;
        const double v = std::strtod(ms, &end);
        if (end != ms && v > 0 && v < 5000)
            setDoubleClickInterval(v / 1000.0);
    }
}

NSXlibWindowServer::~NSXlibWindowServer() {
    // First of all, since the run loop's callbacks hold a plain pointer to this server and watch
    // the connection closed below.
    unscheduleFromRunLoop();
    // Windows lose their backends (X windows) before the connection closes.
    const auto windows = this->windows();
    for (NSWindow* w : windows)
        w->setServer(nullptr);
    if (display_)
        XCloseDisplay(dpy(display_));
}

unsigned long NSXlibWindowServer::topLevelOf(const NSWindow& window) const {
    const Window xid = static_cast<Window>(window.nativeHandle());
    if (!xid || !display_)
        return 0;
    if (!window.nativeParent())
        return xid;
    // An embedded window's top-level is the host's: its ancestor that is a
    // child of the root (a window manager's frame, when one runs, holds the
    // host's window: the window below the frame with WM_STATE is then the
    // top-level a manager knows).
    Display* d = dpy(display_);
    ForeignWindowErrors errors(d);
    const Atom wm_state = impl_->wm_state;
    Window last = xid, managed = 0;
    int depth = 0;
    for (Window a = static_cast<Window>(window.nativeParent()); a && depth < 64;
         a = parent_of(d, a), ++depth) {
        last = a;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, a, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            type != 0)
            managed = a;
        if (data)
            XFree(data);
    }
    if (errors.any())
        return 0;
    return managed ? managed : last;
}

NSEdgeInsets NSXlibWindowServer::frameExtents(const NSWindow& window) const {
    NSEdgeInsets insets;
    const Window top = static_cast<Window>(topLevelOf(window));
    if (!top)
        return insets;
    Display* d = dpy(display_);
    ForeignWindowErrors errors(d);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, top, impl_->net_frame_extents, 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4) {
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        const CGFloat s = scaleFactor();
        // left, right, top, bottom; a few hundred pixels at most.
        auto points = [&](unsigned long px) { return std::min<CGFloat>(px, 500) / s; };
        insets.left = points(v[0]);
        insets.right = points(v[1]);
        insets.top = points(v[2]);
        insets.bottom = points(v[3]);
    }
    if (data)
        XFree(data);
    return insets;
}

bool NSXlibWindowServer::isAncestorOfOurs(unsigned long window) const {
    Display* d = dpy(display_);
    ForeignWindowErrors errors(d);
    for (const auto& [xid, w] : impl_->windows) {
        if (!w->nativeParent())
            continue;
        // Up from the embedded window's parent to the root's child.
        int depth = 0;
        for (Window a = static_cast<Window>(w->nativeParent()); a != 0 && depth < 64;
             a = parent_of(d, a), ++depth)
            if (a == window)
                return true;
    }
    return false;
}

int NSXlibWindowServer::connectionNumber() const {
    return display_ ? ConnectionNumber(dpy(display_)) : -1;
}

CGRect NSXlibWindowServer::screenFrame() const {
    if (!display_)
        return CGRectZero;
    Display* d = dpy(display_);
    const CGFloat s = scaleFactor();
    // X gives pixels: a 1920 × 1080 screen at scale 1.5 is 1280 × 720 points.
    return CGRectMake(0, 0, DisplayWidth(d, DefaultScreen(d)) / s,
                      DisplayHeight(d, DefaultScreen(d)) / s);
}

std::unique_ptr<NSWindowBackend> NSXlibWindowServer::createBackend(NSWindow& window) {
    if (!display_)
        return nullptr;
    return std::make_unique<NSXlibBackend>(*this, window);
}

void NSXlibWindowServer::processEvents() {
    if (!display_)
        return;
    Display* d = dpy(display_);
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        auto found = impl_->windows.find(ev.xany.window);
        if (found == impl_->windows.end())
            continue;
        NSWindow& w = *found->second;
        NSXlibBackend* b = impl_->backends[ev.xany.window];
        // While a menu is up it takes all input: pointer and key events meant
        // for other windows (sent before it held the pointer) close it.
        if (NSPopUpMenuWindow* menu = impl_->open_menu.get();
            menu && &w != menu &&
            (ev.type == ButtonPress || ev.type == ButtonRelease || ev.type == MotionNotify ||
             ev.type == KeyPress)) {
            if (ev.type == ButtonPress || ev.type == KeyPress)
                menu->sendEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseDown, CGPoint{-1, -1}, 0,
                                                    0, menu, 1));
            continue;
        }
        switch (ev.type) {
        case MapNotify:
            b->mapped();
            break;
        case UnmapNotify:
            b->unmapped();
            break;
        case DestroyNotify:
            if (ev.xdestroywindow.window == ev.xany.window)
                b->destroyed();
            break;
        case Expose:
            if (ev.xexpose.count == 0)
                b->exposed();
            break;
        case ConfigureNotify:
            b->update_origin();
            break;
        case ButtonPress: {
            const CGPoint p = b->to_points(ev.xbutton.x, ev.xbutton.y);
            const double t = ev.xbutton.time / 1000.0;
            const auto flags = modifiers_of(ev.xbutton.state);
            const unsigned button = ev.xbutton.button;
            if (button >= 4 && button <= 7) {
                // Wheel: up is +y, left is +x.
                const CGFloat dy = button == 4 ? 1 : button == 5 ? -1 : 0;
                const CGFloat dx = button == 6 ? 1 : button == 7 ? -1 : 0;
                postScrollWheel(w, p, dx, dy, t, flags);
                break;
            }
            // A press outside every window of ours, reported to the pop-up
            // that holds the pointer: it closes (resigns key).
            if (b->holdsPointer() &&
                (ev.xbutton.x < 0 || ev.xbutton.y < 0 ||
                 ev.xbutton.x >= static_cast<int>(w.imageWidth() > 0 ? w.imageWidth() : 1) ||
                 ev.xbutton.y >= static_cast<int>(w.imageHeight() > 0 ? w.imageHeight() : 1))) {
                resignKey(&w);
                break;
            }
            b->update_origin();
            const int nsbutton = button == 1 ? 0 : button == 3 ? 1 : 2;
            impl_->pressed_button = nsbutton;
            postMouseDown(w, p, t, nsbutton, flags);
            break;
        }
        case ButtonRelease: {
            const unsigned button = ev.xbutton.button;
            if (button >= 4 && button <= 7)
                break;
            const int nsbutton = button == 1 ? 0 : button == 3 ? 1 : 2;
            if (impl_->pressed_button == nsbutton)
                impl_->pressed_button = -1;
            postMouseUp(w, b->to_points(ev.xbutton.x, ev.xbutton.y), ev.xbutton.time / 1000.0,
                        nsbutton, modifiers_of(ev.xbutton.state));
            break;
        }
        case MotionNotify: {
            const CGPoint p = b->to_points(ev.xmotion.x, ev.xmotion.y);
            const double t = ev.xmotion.time / 1000.0;
            const auto flags = modifiers_of(ev.xmotion.state);
            if (ev.xmotion.state & (Button1Mask | Button2Mask | Button3Mask))
                postMouseDragged(w, p, t, impl_->pressed_button < 0 ? 0 : impl_->pressed_button,
                                 flags);
            else
                postMouseMoved(w, p, t, flags);
            break;
        }
        case EnterNotify:
            if (ev.xcrossing.detail != NotifyInferior)
                postMouseMoved(w, b->to_points(ev.xcrossing.x, ev.xcrossing.y),
                               ev.xcrossing.time / 1000.0, modifiers_of(ev.xcrossing.state));
            break;
        case LeaveNotify:
            // Leaving for a child window (an embedded one) is not leaving.
            if (ev.xcrossing.detail != NotifyInferior && ev.xcrossing.mode == NotifyNormal)
                postMouseExited(w, b->to_points(ev.xcrossing.x, ev.xcrossing.y),
                                ev.xcrossing.time / 1000.0, modifiers_of(ev.xcrossing.state));
            break;
        case KeyPress: {
            char text[32] = {};
            KeySym sym = 0;
            const int n = XLookupString(&ev.xkey, text, sizeof text - 1, &sym, nullptr);
            std::string characters(text, static_cast<std::size_t>(std::max(0, n)));
            if (const char32_t f = function_key(sym))
                characters = NSStringFromCharacter(f);
            postKeyDown(w, characters, ev.xkey.time / 1000.0, ev.xkey.keycode,
                        modifiers_of(ev.xkey.state));
            break;
        }
        case FocusIn: {
            // Only while the focus is still there, and never from a child
            // window of this one: the FocusIn of the click that focused the
            // editor can arrive after an entry opened on that click became
            // key (and before it has the focus itself).
            if (ev.xfocus.detail == NotifyPointer || w.isKeyWindow() || !w.canBecomeKeyWindow())
                break;
            bool from_child = false;
            for (NSWindow* k = keyWindow() ? keyWindow()->parentWindow() : nullptr; k;
                 k = k->parentWindow())
                from_child = from_child || k == &w;
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            if (!from_child && focus == ev.xany.window)
                makeKey(&w);
            break;
        }
        case FocusOut:
            if (ev.xfocus.mode == NotifyNormal && ev.xfocus.detail != NotifyInferior &&
                w.isKeyWindow()) {
                // Focus left for a window that is none of ours: the key
                // window resigns, unless the focus went to an ancestor of
                // one of our embedded windows (the host's top-level or a
                // window between): hosts and window managers move it there
                // as they see clicks in the editor, which is still ours.
                Window focus = 0;
                int revert = 0;
                XGetInputFocus(d, &focus, &revert);
                if (impl_->windows.find(focus) != impl_->windows.end())
                    break;
                if (focus > PointerRoot && isAncestorOfOurs(focus)) {
                    b->focusTakenByAncestor();
                    break;
                }
                resignKey(&w);
            }
            break;
        case ClientMessage:
            // A close request: a dialog (or a window nobody handles the
            // request for) goes away; for others whoever owns the server
            // decides.
            if (ev.xclient.message_type == impl_->wm_protocols &&
                static_cast<Atom>(ev.xclient.data.l[0]) == impl_->wm_delete) {
                if (w.ownerWindow() || !onCloseRequest)
                    w.orderOut(nullptr);
                else
                    onCloseRequest(w);
            }
            break;
        default:
            break;
        }
        stepMenu();
    }
    closePopUpsOfHiddenWindows();
    stepMenu();
    displayIfNeeded();
    XFlush(d);
}

void NSXlibWindowServer::closePopUpsOfHiddenWindows() {
    // A host may hide the editor by unmapping its own window, which tells
    // ours nothing: while a pop-up is open, the window it belongs to is
    // checked to be still viewable, else the pop-up closes (the entry
    // resigns key and its owner lets it go; a menu closes without a choice).
    NSWindow* key = keyWindow();
    NSXlibBackend* key_backend = nullptr;
    if (key && key->parentWindow() && key->nativeHandle()) {
        auto b = impl_->backends.find(static_cast<Window>(key->nativeHandle()));
        if (b != impl_->backends.end() && b->second->isPopUp() && b->second->isMapped())
            key_backend = b->second;
    }
    NSPopUpMenuWindow* menu =
        impl_->open_menu && !impl_->open_menu->isDone() ? impl_->open_menu.get() : nullptr;
    if (!key_backend && !menu)
        return;
    Display* d = dpy(display_);
    auto hidden = [&](NSWindow* parent) {
        if (!parent || !parent->nativeHandle())
            return true;
        ForeignWindowErrors errors(d);
        XWindowAttributes a{};
        const bool ok =
            XGetWindowAttributes(d, static_cast<Window>(parent->nativeHandle()), &a) != 0;
        return errors.any() || !ok || a.map_state != IsViewable;
    };
    if (key_backend && hidden(key->parentWindow()))
        resignKey(key);
    else if (key_backend)
        key_backend->holdInput();
    if (menu && hidden(menu->parentWindow()))
        menu->cancelTracking();
}

namespace {

// Longest waits of a menu for its window to show and for the pointer: a
// menu that cannot get either closes without a choice.
constexpr double kMenuMapTimeout = 2.0;
constexpr double kMenuGrabTimeout = 1.0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

bool NSXlibWindowServer::isMenuOpen() const {
    return impl_->open_menu != nullptr;
}

bool NSXlibWindowServer::popUpMenu(NSWindow* parent, CGRect screen_rect,
                                   const std::vector<std::string>& items, int selected,
                                   MenuClosed closed) {
    if (!display_ || !parent || items.empty() || impl_->open_menu)
        return false; // one menu at a time
    auto menu = std::make_unique<NSPopUpMenuWindow>(screen_rect, items, selected, screenFrame());
    parent->addChildWindow(menu.get(), NSWindowAbove);
    if (menu->server() != this) {
        parent->removeChildWindow(menu.get());
        return false;
    }
    impl_->open_menu = std::move(menu);
    impl_->menu_closed = std::move(closed);
    impl_->menu_opened = std::chrono::steady_clock::now();
    impl_->menu_shown = impl_->menu_opened;
    impl_->menu_was_mapped = false;
    impl_->menu_grabbed = false;
    impl_->open_menu->orderFront(nullptr);
    XFlush(dpy(display_));
    return true;
}

void NSXlibWindowServer::stepMenu() {
    NSPopUpMenuWindow* menu = impl_->open_menu.get();
    if (!menu || !display_)
        return;
    Display* d = dpy(display_);
    const Window xid = static_cast<Window>(menu->nativeHandle());
    if (!menu->isDone()) {
        auto b = impl_->backends.find(xid);
        const bool mapped = b != impl_->backends.end() && b->second->isMapped();
        if (!menu->parentWindow() || !menu->server()) {
            menu->cancelTracking(); // the window it belongs to went away meanwhile
        } else if (!impl_->menu_was_mapped && mapped) {
            impl_->menu_was_mapped = true;
            impl_->menu_shown = std::chrono::steady_clock::now();
        } else if (!impl_->menu_was_mapped && seconds_since(impl_->menu_opened) > kMenuMapTimeout) {
            menu->cancelTracking();
        }
        // Once shown, hold the pointer (and the keys) so that a press
        // anywhere, or Escape, reaches the menu.
        if (!menu->isDone() && impl_->menu_was_mapped && !impl_->menu_grabbed) {
            impl_->menu_grabbed =
                XGrabPointer(d, xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
            if (impl_->menu_grabbed)
                XGrabKeyboard(d, xid, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            else if (seconds_since(impl_->menu_shown) > kMenuGrabTimeout)
                menu->cancelTracking(); // another client holds the pointer
            XFlush(d);
        }
        if (!menu->isDone())
            return;
    }
    // Closed: let go of the pointer, take the window away (at the end of
    // the idle pass: this may run inside its own event), then tell.
    if (impl_->menu_grabbed) {
        XUngrabKeyboard(d, CurrentTime);
        XUngrabPointer(d, CurrentTime);
        impl_->menu_grabbed = false;
    }
    const int choice = menu->choice();
    std::unique_ptr<NSPopUpMenuWindow> window = std::move(impl_->open_menu);
    MenuClosed closed = std::move(impl_->menu_closed);
    impl_->menu_closed = nullptr;
    window->orderOut(nullptr);
    if (NSWindow* p = window->parentWindow())
        p->removeChildWindow(window.get());
    autorelease(std::move(window));
    XFlush(d);
    if (closed)
        closed(choice);
}

// Waits up to the given time for X input, then processes what came. Painting happens even when
// nothing did, since processEvents ends with it.
void NSXlibWindowServer::waitAndProcess(double seconds) {
    if (!display_)
        return;
    XFlush(dpy(display_));
    // Events Xlib has already read into its queue do not make the descriptor readable, so polling
    // without this check could sleep while input is waiting.
    if (XPending(dpy(display_)) == 0) {
        pollfd p{connectionNumber(), POLLIN, 0};
        // Milliseconds, limited to a minute: 0.01 becomes 10, and negative times become 0, a plain
        // check. The result is not needed, because processEvents looks at the queue itself.
        poll(&p, 1, static_cast<int>(std::clamp(seconds, 0.0, 60.0) * 1000));
    }
    processEvents();
}

namespace {

void descriptor_ready(CFFileDescriptorRef f, CFOptionFlags, void* info) {
    static_cast<NSXlibWindowServer*>(info)->processEvents();
    // A CFFileDescriptor callback fires once and is then disabled. Without enabling it again the
    // first batch of input would be the last one reported this way.
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
}

// Complements the descriptor: it finds events that a round trip to the X server left in Xlib's
// queue, and paints windows that became dirty without any X event.
void idle_timer(CFRunLoopTimerRef, void* info) {
    static_cast<NSXlibWindowServer*>(info)->processEvents();
}

} // namespace

// Hooks the connection into one run loop through a descriptor source and a 60 Hz timer. The
// contexts hold this server unretained, so it must be unscheduled before it dies, which the
// destructor does.
void NSXlibWindowServer::scheduleInRunLoop(CFRunLoopRef runLoop, CFStringRef mode) {
    if (!display_ || !runLoop || impl_->run_loop)
        return;
    CFFileDescriptorContext fd_context{0, this, nullptr, nullptr, nullptr};
    // False leaves the descriptor open when the CFFileDescriptor is invalidated; the X connection
    // owns it and closes it in XCloseDisplay.
    impl_->descriptor = CFFileDescriptorCreate(kCFAllocatorDefault, connectionNumber(), false,
                                               descriptor_ready, &fd_context);
    if (!impl_->descriptor)
        return;
    impl_->source = CFFileDescriptorCreateRunLoopSource(kCFAllocatorDefault, impl_->descriptor, 0);
    CFRunLoopAddSource(runLoop, impl_->source, mode);
    CFFileDescriptorEnableCallBacks(impl_->descriptor, kCFFileDescriptorReadCallBack);
    CFRunLoopTimerContext timer_context{0, this, nullptr, nullptr, nullptr};
    impl_->timer = CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + 1.0 / 60,
                                        1.0 / 60, 0, 0, idle_timer, &timer_context);
    if (impl_->timer)
        CFRunLoopAddTimer(runLoop, impl_->timer, mode);
    impl_->run_loop = runLoop;
    // Kept for runMenuLoopPass, which runs the loop in the same mode so that its sources go on
    // working under an open menu.
    impl_->mode = static_cast<CFStringRef>(CFRetain(mode));
    XFlush(dpy(display_));
}

// Undoes scheduleInRunLoop; calling it again, or without a schedule, does nothing.
void NSXlibWindowServer::unscheduleFromRunLoop() {
    if (!impl_->run_loop)
        return;
    if (impl_->timer) {
        // Invalidating takes the timer out of the run loop. Releasing alone would not, as the loop
        // holds its own reference and would go on calling back with this server's pointer. The
        // same goes for the source.
        CFRunLoopTimerInvalidate(impl_->timer);
        CFRelease(impl_->timer);
        impl_->timer = nullptr;
    }
    if (impl_->source) {
        CFRunLoopSourceInvalidate(impl_->source);
        CFRelease(impl_->source);
        impl_->source = nullptr;
    }
    if (impl_->descriptor) {
        CFFileDescriptorInvalidate(impl_->descriptor);
        CFRelease(impl_->descriptor);
        impl_->descriptor = nullptr;
    }
    impl_->run_loop = nullptr;
    if (impl_->mode)
        CFRelease(impl_->mode);
    impl_->mode = nullptr;
}
