// Helpers of the strip widget tests (readout, entry, label, button, panel, box): an off-screen
// window to hold widgets, a recorder of callbacks and pixels of a rendered view (y up,
// un-premultiplied).
#pragma once

#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/AppKit/NSWindow.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace strip_test {

// Records every callback in order, by name, with the sender.
class Recorder : public NSObject {
  public:
    void value(NSObject* s) { record("value", s); }
    void selected(NSObject* s) { record("selected", s); }
    void began(NSObject* s) { record("began", s); }
    void ended(NSObject* s) { record("ended", s); }
    void acted(NSObject* s) { record("acted", s); }

    std::vector<std::string> calls;
    std::vector<NSObject*> senders;
    // Values of the sender (through probe) at each call, when probe is set.
    std::vector<double> values;
    double (*probe)(NSObject*) = nullptr;

    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls)
            n += c == name;
        return n;
    }

  private:
    void record(const char* name, NSObject* s) {
        calls.emplace_back(name);
        senders.push_back(s);
        if (probe)
            values.push_back(probe(s));
    }
};

struct Px {
    double r, g, b, a;
};

// A rendered view tree, read by points of the view (y up).
class Picture {
  public:
    Picture(NSView& view, double scale) : scale_(scale) {
        image_ = NSViewRenderImage(view, scale, nullptr);
    }
    ~Picture() {
        if (image_)
            cairo_surface_destroy(image_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool ok() const { return image_ != nullptr; }

    Px at(double x, double y) const {
        const int px = static_cast<int>(x * scale_);
        const int py = cairo_image_surface_get_height(image_) - 1 - static_cast<int>(y * scale_);
        const unsigned char* d = cairo_image_surface_get_data(image_);
        std::uint32_t v;
        std::memcpy(&v, d + py * cairo_image_surface_get_stride(image_) + px * 4, 4);
        const double a = ((v >> 24) & 0xFF) / 255.0;
        if (a == 0)
            return {0, 0, 0, 0};
        return {((v >> 16) & 0xFF) / 255.0 / a, ((v >> 8) & 0xFF) / 255.0 / a,
                (v & 0xFF) / 255.0 / a, a};
    }

  private:
    double scale_;
    cairo_surface_t* image_ = nullptr;
};

} // namespace strip_test

namespace strip_test {

// A titled window at (100, 100), 400 x 300, on its own off-screen server,
// key and in front, holding one widget at frame in its content view.
template <class Widget> struct WidgetWindowFor {
    explicit WidgetWindowFor(CGRect frame) {
        window = std::make_unique<NSWindow>(CGRectMake(100, 100, 400, 300), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false, &server);
        widget = static_cast<Widget*>(
            window->contentView()->addSubview(std::make_unique<Widget>(frame)));
        window->makeKeyAndOrderFront(nullptr);
    }
    ~WidgetWindowFor() { server.runIdlePass(); }
    NSOffscreenWindowServer server;
    std::unique_ptr<NSWindow> window;
    Widget* widget = nullptr;
};

} // namespace strip_test
