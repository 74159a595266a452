// Helpers of the widget tests: a window on the off-screen server holding the
// widget under test, a recorder of callbacks and gestures, and pixel probes
// of renders in y-up view coordinates.
#pragma once

#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/AppKit/NSWindow.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace widget_test {

// Records what a widget sent, in order: "value" for a change callback,
// "began" and "ended" for the gesture hooks, with the sender.
class Recorder : public NSObject {
  public:
    void value(NSObject* sender) { record("value", sender); }
    void began(NSObject* sender) { record("began", sender); }
    void ended(NSObject* sender) { record("ended", sender); }

    int count(const std::string& what) const {
        int n = 0;
        for (const auto& e : events)
            n += e == what;
        return n;
    }
    std::vector<std::string> events;
    std::vector<NSObject*> senders;
    // Runs at every value callback, after it is recorded.
    std::function<void(NSObject*)> on_value;

  private:
    void record(const char* what, NSObject* sender) {
        events.emplace_back(what);
        senders.push_back(sender);
        if (on_value && std::string(what) == "value")
            on_value(sender);
    }
};

struct Pixel {
    double r, g, b, a;
};

// Un-premultiplied pixel of an ARGB32 image at a point (y up) of a render at
// the scale.
inline Pixel pixel_at(cairo_surface_t* image, double x, double y, double scale = 1) {
    const int px = static_cast<int>(x * scale);
    const int py = cairo_image_surface_get_height(image) - 1 - static_cast<int>(y * scale);
    const unsigned char* d = cairo_image_surface_get_data(image);
    std::uint32_t v;
    std::memcpy(&v, d + py * cairo_image_surface_get_stride(image) + px * 4, 4);
    const double a = ((v >> 24) & 0xFF) / 255.0;
    if (a == 0)
        return {0, 0, 0, 0};
    return {((v >> 16) & 0xFF) / 255.0 / a, ((v >> 8) & 0xFF) / 255.0 / a, (v & 0xFF) / 255.0 / a,
            a};
}

// A render of a view tree that frees itself.
class Render {
  public:
    Render(NSView& view, double scale = 1) : scale_(scale) {
        image_ = NSViewRenderImage(view, scale, nullptr);
    }
    ~Render() {
        if (image_)
            cairo_surface_destroy(image_);
    }
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;
    bool ok() const { return image_ != nullptr; }
    Pixel at(double x, double y) const { return pixel_at(image_, x, y, scale_); }

  private:
    cairo_surface_t* image_ = nullptr;
    double scale_;
};

// A window at (100, 100) of 400 x 300 on the off-screen server, with one
// widget at `frame` in its content view.
template <class Widget> class WidgetWindow {
  public:
    explicit WidgetWindow(CGRect frame) {
        window = std::make_unique<NSWindow>(CGRectMake(100, 100, 400, 300), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false, &server);
        widget = static_cast<Widget*>(
            window->contentView()->addSubview(std::make_unique<Widget>(frame)));
        window->makeKeyAndOrderFront(nullptr);
    }
    // A point of the widget (view coordinates) in window coordinates.
    CGPoint in_window(CGPoint p) const { return widget->convertPointToView(p, nullptr); }

    // Input at points of the widget, with a clock that moves on by a second
    // per event unless given, so that presses never count as double clicks
    // by accident.
    void down(CGPoint p, double t = -1) { server.postMouseDown(*window, in_window(p), time(t)); }
    void drag(CGPoint p, double t = -1) { server.postMouseDragged(*window, in_window(p), time(t)); }
    void up(CGPoint p, double t = -1) { server.postMouseUp(*window, in_window(p), time(t)); }
    void click(CGPoint p) {
        down(p);
        up(p);
    }
    void scroll(CGPoint p, double dx, double dy, double t = -1) {
        server.postScrollWheel(*window, in_window(p), dx, dy, time(t));
    }

    NSOffscreenWindowServer server;
    std::unique_ptr<NSWindow> window;
    Widget* widget = nullptr;
    double clock = 10;

  private:
    double time(double t) {
        if (t >= 0) {
            clock = t;
            return t;
        }
        clock += 1;
        return clock;
    }
};

} // namespace widget_test
