// pelorin_editor_bench: what the editor's drawing costs. A full redraw of
// each widget alone and of a window holding one of each (the widget
// gallery), at scale 1 and 2, one knob drag step in that window: the
// event, the value callback and the repaint of what changed; and the
// opening of the editor itself to its first painted frame. See
// bench/README.md.
#include "editor/FNPelorinViewFactory.h"
#include "editor/demo/FN_Demo_Registry.h"
#include "editor/widgets/FN_FM_Oscillator_Response_View.h"
#include "editor/widgets/FN_Pelorin_Big_Knob_View.h"
#include "editor/widgets/FN_Pelorin_Box.h"
#include "editor/widgets/FN_Pelorin_Button_View.h"
#include "editor/widgets/FN_Pelorin_Label_View.h"
#include "editor/widgets/FN_Pelorin_Menu_View.h"
#include "editor/widgets/FN_Pelorin_Panel_View.h"
#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "editor/widgets/FN_Pelorin_Widget_Registry.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/CoreGraphics/CGContextCairo.h"
#include "platform/CoreGraphics/CGShadingCache.h"
#include "platform/CoreGraphics/CGShadowCache.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kScales[] = {1, 2};

// The gallery's tree, loaded once per benchmark.
struct Gallery {
    Gallery() {
        NSNibClassRegistry registry = FN_Demo_Registry();
        FN_Pelorin_Register_Widgets(registry);
        NSNibTopLevelObjects objects;
        std::string error;
        if (!NSBundle(PELORIN_EDITOR_RESOURCES)
                 .loadNibNamed("FN_Widget_Gallery", nullptr, registry, &objects, &error)) {
            std::fprintf(stderr, "pelorin_editor_bench: %s\n", error.c_str());
            std::exit(1);
        }
        root.reset(dynamic_cast<NSView*>(objects.front().release()));
    }
    // The first view of the tree that `is` accepts.
    NSView* find(bool (*is)(NSView*)) const { return find_in(root.get(), is); }
    static NSView* find_in(NSView* v, bool (*is)(NSView*)) {
        if (is(v))
            return v;
        for (NSView* sub : v->subviews())
            if (NSView* found = find_in(sub, is))
                return found;
        return nullptr;
    }

    std::unique_ptr<NSView> root;
};

template <class T> bool is(NSView* v) {
    return dynamic_cast<T*>(v) != nullptr;
}

struct Widget {
    const char* name;
    bool (*is)(NSView*);
};
const Widget kWidgets[] = {
    {"FN_Pelorin_Big_Knob_View", is<FN_Pelorin_Big_Knob_View>},
    {"FN_Pelorin_Menu_View", is<FN_Pelorin_Menu_View>},
    {"FN_FM_Oscillator_Response_View", is<FN_FM_Oscillator_Response_View>},
    {"FN_Pelorin_Parameter_Control_View", is<FN_Pelorin_Parameter_Control_View>},
    {"FN_Pelorin_Label_View", is<FN_Pelorin_Label_View>},
    {"FN_Pelorin_Button_View", is<FN_Pelorin_Button_View>},
    {"FN_Pelorin_Panel_View", is<FN_Pelorin_Panel_View>},
    {"FN_Pelorin_Box", is<FN_Pelorin_Box>},
    {"FN_Pelorin_Pop_Up_View", is<FN_Pelorin_Pop_Up_View>},
};

// One widget (with its subviews) drawn into an image of its size at the scale.
void redraw_widget(benchmark::State& state, Widget widget, double scale) {
    Gallery gallery;
    NSView* view = gallery.find(widget.is);
    if (!view) {
        state.SkipWithError("widget not in the gallery");
        return;
    }
    const CGRect b = view->bounds();
    const int w = static_cast<int>(std::lround(b.size.width * scale));
    const int h = static_cast<int>(std::lround(b.size.height * scale));
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(image);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        CGContextRef ctx = CGContextCreateWithCairo(cr, scale, h);
        NSViewDrawTree(*view, ctx);
        CGContextRelease(ctx);
        cairo_destroy(cr);
        cairo_surface_flush(image);
        benchmark::ClobberMemory();
    }
    cairo_surface_destroy(image);
}

struct GalleryWindow {
    explicit GalleryWindow(double scale) {
        server.setScaleFactor(scale);
        const CGRect b = gallery.root->bounds();
        window = std::make_unique<NSWindow>(CGRectMake(0, 0, b.size.width, b.size.height),
                                            NSWindowStyleMaskTitled, NSBackingStoreBuffered, false,
                                            &server);
        window->setContentView(gallery.root.get());
        window->orderFront(nullptr);
        server.runIdlePass();
    }
    ~GalleryWindow() { window->setContentView(static_cast<NSView*>(nullptr)); }
    NSOffscreenWindowServer server;
    Gallery gallery;
    std::unique_ptr<NSWindow> window;
};

// Every widget of the window drawn again. With cold, the drawing kit's
// caches of rendered shadings and blurred shadows are emptied before each
// repaint: the cost of a first paint, or of a repaint after everything
// changed.
void redraw_window(benchmark::State& state, double scale, bool cold) {
    GalleryWindow g(scale);
    for (auto _ : state) {
        if (cold) {
            CGShadingCache::clear();
            CGShadowCache::clear();
        }
        g.window->display();
        benchmark::ClobberMemory();
    }
    // What the caches hold after the repaints (everything is cached since
    // the start of the run, the other benchmarks' drawing included).
    state.counters["shading_cache_KiB"] = static_cast<double>(CGShadingCache::bytes()) / 1024;
    state.counters["shadow_cache_KiB"] = static_cast<double>(CGShadowCache::bytes()) / 1024;
}

// The editor opened as a host opens it, to its first painted frame: the
// factory loads the layout and sets up the main view, a window takes it and
// paints it whole, with the drawing caches empty (as at the first opening
// in a process). No unit is bound: the parameters' broadcast is the run
// loop's, not the opening's.
void open_editor(benchmark::State& state, double scale) {
    NSOffscreenWindowServer server;
    server.setScaleFactor(scale);
    const NSBundle bundle(PELORIN_EDITOR_RESOURCES);
    for (auto _ : state) {
        CGShadingCache::clear();
        CGShadowCache::clear();
        FNPelorinViewFactory factory{bundle};
        std::unique_ptr<NSView> view = factory.uiViewForAudioUnit(nullptr, CGSize{0, 0});
        if (!view) {
            state.SkipWithError("the editor's layout did not load");
            return;
        }
        const CGRect f = view->frame();
        NSWindow window(CGRectMake(0, 0, f.size.width, f.size.height), NSWindowStyleMaskTitled,
                        NSBackingStoreBuffered, false, &server);
        window.setContentView(std::move(view));
        window.orderFront(nullptr);
        window.display();
        benchmark::DoNotOptimize(window.paintCount());
        server.drainAutoreleasePool();
    }
}

class Listener : public NSObject {
  public:
    void changed(NSObject* sender) {
        last = static_cast<FN_Pelorin_Big_Knob_View*>(sender)->current_value();
    }
    double last = 0;
};

// One step of a knob drag: the event, the value from the pointer, the
// callback, and the window's idle pass repainting what changed (or, with
// full, the whole window).
void knob_drag_step(benchmark::State& state, double scale, bool full) {
    GalleryWindow g(scale);
    auto* knob =
        static_cast<FN_Pelorin_Big_Knob_View*>(g.gallery.find(is<FN_Pelorin_Big_Knob_View>));
    Listener listener;
    knob->set_callback(NSSel(&Listener::changed), &listener);
    const CGPoint c = knob->origin();
    auto at = [&](double angle) {
        return knob->convertPointToView(
            CGPoint{c.x + 40 * std::cos(angle), c.y + 40 * std::sin(angle)}, nullptr);
    };
    double t = 1;
    g.server.postMouseDown(*g.window, at(1.0), t);
    g.server.runIdlePass();
    int step = 0;
    for (auto _ : state) {
        const double angle = 0.5 + 0.02 * (step++ % 100);
        t += 0.016;
        g.server.postMouseDragged(*g.window, at(angle), t);
        if (full)
            g.window->display();
        else
            g.server.runIdlePass();
        benchmark::DoNotOptimize(listener.last);
    }
    g.server.postMouseUp(*g.window, at(1.0), t + 0.016);
}

void register_all() {
    for (double scale : kScales) {
        const std::string s = std::to_string(static_cast<int>(scale));
        for (const Widget& w : kWidgets)
            benchmark::RegisterBenchmark(("redraw/" + std::string(w.name) + "/scale:" + s).c_str(),
                                         redraw_widget, w, scale)
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("redraw/window_of_widgets/scale:" + s).c_str(), redraw_window,
                                     scale, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("editor_open/first_paint/scale:" + s).c_str(), open_editor,
                                     scale)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("redraw/window_of_widgets_cold/scale:" + s).c_str(),
                                     redraw_window, scale, true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("knob_drag_step/changed_views/scale:" + s).c_str(),
                                     knob_drag_step, scale, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("knob_drag_step/whole_window/scale:" + s).c_str(),
                                     knob_drag_step, scale, true)
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
