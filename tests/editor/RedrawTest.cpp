// What a user's change redraws in a window holding one of each widget (the
// widget gallery): a knob drag step or a menu click repaints that widget and
// the views under it, nothing else, and leaves the same pixels as a full
// repaint. The time it takes is measured in bench/ (EditorBenchmarks.cpp).
#include "editor/demo/FN_Demo_Registry.h"
#include "editor/widgets/FN_Pelorin_Big_Knob_View.h"
#include "editor/widgets/FN_Pelorin_Menu_View.h"
#include "editor/widgets/FN_Pelorin_Widget_Registry.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSWindowImage.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Loads the widget gallery into a window on an offscreen server and checks which views a user's
// action repaints. SetUp builds the window, finds the widgets and runs one idle pass, so that each
// visible view has been drawn once. A test then takes counts(), posts mouse events, runs another
// idle pass and compares what redrawn_since() returns with the expected list.
// expect_same_as_full_paint() has to come after that comparison, because it repaints the window
// itself.
class Listener : public NSObject {
  public:
    // The knob and the menu both report here and the sender is ignored, so a test can read the
    // count only because it drives one widget.
    void changed(NSObject*) { ++changes; }
    int changes = 0;
};

class GalleryRedraw : public ::testing::TestWithParam<double> {
  protected:
    void SetUp() override {
        NSNibClassRegistry registry = FN_Demo_Registry();
        FN_Pelorin_Register_Widgets(registry);
        NSNibTopLevelObjects objects;
        std::string error;
        ASSERT_TRUE(NSBundle(PELORIN_EDITOR_RESOURCES)
                        .loadNibNamed("FN_Widget_Gallery", nullptr, registry, &objects, &error))
            << error;
        // release() takes the object out of the list, so root owns it until setContentView()
        // receives it; root_ keeps a plain pointer for the tests.
        std::unique_ptr<NSView> root(dynamic_cast<NSView*>(objects.front().release()));
        ASSERT_NE(root, nullptr);
        root_ = root.get();
        server_.setScaleFactor(GetParam());
        window_ = std::make_unique<NSWindow>(CGRectMake(0, 0, 640, 420), NSWindowStyleMaskTitled,
                                             NSBackingStoreBuffered, false, &server_);
        window_->setContentView(std::move(root));
        window_->orderFront(nullptr);
        collect(root_);
        for (NSView* v : views_) {
            if (auto* k = dynamic_cast<FN_Pelorin_Big_Knob_View*>(v))
                knob_ = k;
            // Keeps the first menu in tree order; the knob search above would keep the last knob.
            if (auto* m = dynamic_cast<FN_Pelorin_Menu_View*>(v); m && !menu_)
                menu_ = m;
        }
        ASSERT_NE(knob_, nullptr);
        ASSERT_NE(menu_, nullptr);
        knob_->set_callback(NSSel(&Listener::changed), &listener_);
        menu_->set_callback(NSSel(&Listener::changed), &listener_);
        // Flushes the initial paint, so that later passes draw only what an event has marked.
        server_.runIdlePass();
        for (NSView* v : views_)
            ASSERT_EQ(v->drawCount(), v->isHidden() ? 0u : 1u) << "the first paint draws all";
    }

    // Lists a parent before its subviews, and subviews in their own order. The expected lists in
    // the tests rely on this order.
    void collect(NSView* v) {
        views_.push_back(v);
        for (NSView* sub : v->subviews())
            collect(sub);
    }
    std::map<NSView*, unsigned> counts() const {
        std::map<NSView*, unsigned> out;
        for (NSView* v : views_)
            out[v] = v->drawCount();
        return out;
    }
    // The views drawn since `before`, each once.
    std::vector<NSView*> redrawn_since(const std::map<NSView*, unsigned>& before) const {
        std::vector<NSView*> out;
        for (NSView* v : views_) {
            // before.at(v) needs a map taken over the same views_, which stays fixed after SetUp.
            // One idle pass may raise a count from 1 to 2; 3 would fail.
            EXPECT_LE(v->drawCount(), before.at(v) + 1) << "drawn more than once in one pass";
            if (v->drawCount() != before.at(v))
                out.push_back(v);
        }
        return out;
    }
    void expect_same_as_full_paint() {
        cairo_surface_t* img = NSWindowImage(*window_);
        const std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_height(img)) *
                                 cairo_image_surface_get_stride(img);
        // The bytes are copied before display(), so the partly repainted picture is kept for the
        // comparison whatever the full repaint does to the image.
        std::vector<unsigned char> partial(cairo_image_surface_get_data(img),
                                           cairo_image_surface_get_data(img) + size);
        window_->display();
        img = NSWindowImage(*window_);
        EXPECT_EQ(std::memcmp(partial.data(), cairo_image_surface_get_data(img), size), 0);
    }
    // A null target view means window coordinates, which the posted mouse events use.
    CGPoint in_window(NSView* v, CGPoint p) const { return v->convertPointToView(p, nullptr); }

    // Declared before window_, so it is destroyed after the window that holds its address.
    NSOffscreenWindowServer server_;
    std::unique_ptr<NSWindow> window_;
    NSView* root_ = nullptr;
    std::vector<NSView*> views_;
    FN_Pelorin_Big_Knob_View* knob_ = nullptr;
    FN_Pelorin_Menu_View* menu_ = nullptr;
    Listener listener_;
};

TEST_P(GalleryRedraw, AKnobDragStepRedrawsTheKnobAndWhatLiesUnderIt) {
    server_.postMouseDown(*window_, in_window(knob_, {120, 120}), 1.0);
    server_.runIdlePass();
    // Taken after the press has been painted, so only the drag step counts as a redraw.
    const auto before = counts();
    const double value = knob_->current_value();
    server_.postMouseDragged(*window_, in_window(knob_, {80, 150}), 1.1);
    server_.runIdlePass();
    EXPECT_NE(knob_->current_value(), value);
    // One change from the press and one from the drag.
    EXPECT_EQ(listener_.changes, 2);
    const std::vector<NSView*> expected = {root_, knob_};
    EXPECT_EQ(redrawn_since(before), expected);
    expect_same_as_full_paint();
    server_.postMouseUp(*window_, in_window(knob_, {80, 150}), 1.2);
}

TEST_P(GalleryRedraw, AMenuClickRedrawsTheMenuAndItsPanelOnly) {
    const auto before = counts();
    const CGPoint cap{menu_->bounds().size.width - 5, 11};
    server_.postMouseDown(*window_, in_window(menu_, cap), 1.0);
    server_.postMouseUp(*window_, in_window(menu_, cap), 1.05);
    // Press and release share one pass, so even two invalidations of the menu may draw it only
    // once.
    server_.runIdlePass();
    EXPECT_EQ(listener_.changes, 1);
    // From back to front: the root, the panel holding the menu, the menu.
    const std::vector<NSView*> expected = {root_, menu_->superview(), menu_};
    EXPECT_EQ(redrawn_since(before), expected);
    expect_same_as_full_paint();
}

INSTANTIATE_TEST_SUITE_P(Scales, GalleryRedraw, ::testing::Values(1.0, 2.0));

} // namespace
