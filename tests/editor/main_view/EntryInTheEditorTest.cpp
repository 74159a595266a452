// The pop-up entry inside the real editor, as its layout builds it: a
// double click on a readout opens the entry over it, a typed number and
// Return set the engine's parameter, a number out of range is refused and
// Escape leaves everything as it was.
#include "editor/FNPelorinView.h"
#include "editor/FNPelorinViewFactory.h"
#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"

#include "platform/AppKit/NSFont.h"
#include "platform/AppKit/NSFontMetrics.h"
#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSTextField.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSWindowImage.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include "tests/editor/main_view/MainViewTestSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

namespace {

using main_view_test::open_stereo_unit;

class EntryInTheEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_stereo_unit(&unit_));
        pump();
        FNPelorinViewFactory factory{NSBundle(PELORIN_EDITOR_RESOURCES)};
        std::unique_ptr<NSView> view = factory.uiViewForAudioUnit(unit_, CGSizeMake(0, 0));
        ASSERT_NE(view, nullptr);
        view_ = static_cast<FNPelorinView*>(view.get());
        const CGRect f = view->frame();
        window_ = std::make_unique<NSWindow>(CGRectMake(200, 150, f.size.width, f.size.height),
                                             NSWindowStyleMaskTitled, NSBackingStoreBuffered, false,
                                             &server_);
        window_->setContentView(std::move(view));
        window_->makeKeyAndOrderFront(nullptr);
        pump();
    }
    void TearDown() override {
        server_.runIdlePass();
        window_.reset();
        if (unit_)
            AudioComponentInstanceDispose(unit_);
    }
    static void pump() { CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode); }
    float unit_value(std::uint32_t id) {
        float v = -12345;
        EXPECT_EQ(AudioUnitGetParameter(unit_, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    void double_click(FN_Pelorin_Parameter_Control_View& r) {
        const CGPoint p = r.convertPointToView(CGPointMake(20, 10), nullptr);
        clock_ += 1; // never part of an earlier multiple click
        for (int i = 0; i < 2; ++i) {
            server_.postMouseDown(*window_, p, clock_ += 0.1);
            server_.postMouseUp(*window_, p, clock_ += 0.02);
        }
    }
    void type(const std::string& keys) {
        NSWindow* key = server_.keyWindow();
        ASSERT_NE(key, nullptr);
        for (char k : keys)
            server_.postKeyDown(*key, std::string(1, k), clock_ += 0.01);
    }

    main_view_test::PrivatePreferences preferences_;
    AudioComponentInstance unit_ = nullptr;
    // Declared before window_ and so destroyed after it; the window is built with this server's
    // address.
    NSOffscreenWindowServer server_;
    std::unique_ptr<NSWindow> window_;
    FNPelorinView* view_ = nullptr;
    double clock_ = 5;
};

TEST_F(EntryInTheEditor, ATypedNumberSetsTheParameterAndARefusedOneDoesNot) {
    FN_Pelorin_Parameter_Control_View* dry = view_->_output_dry_level_parameter;
    ASSERT_NE(dry, nullptr);
    ASSERT_EQ(dry->pop_up_view(), view_->_text_entry_popup_view);
    double_click(*dry);
    FN_Pelorin_Pop_Up_Window* w = dry->pop_up_window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isKeyWindow());
    // Over the readout's lower-left corner on the screen.
    const CGPoint corner = dry->convertPointToView(dry->bounds().origin, nullptr);
    // The editor window's origin is (200, 150), so a corner at (30, 40) in window coordinates
    // would put the panel at (230, 190).
    EXPECT_EQ(w->frame().origin.x, 200 + corner.x);
    EXPECT_EQ(w->frame().origin.y, 150 + corner.y);
    // The carriage return is the Return key. -12.25 has an exact binary form, so the readout's
    // double and the unit's float can be compared for equality.
    type("-12.25\r");
    pump();
    EXPECT_EQ(dry->pop_up_window(), nullptr);
    EXPECT_EQ(dry->current_value(), -12.25);
    EXPECT_EQ(unit_value(0), -12.25f);
    // Dry level runs from -80 to 0: 5 is refused, the panel stays, says why.
    double_click(*dry);
    ASSERT_NE(dry->pop_up_window(), nullptr);
    type("5\r");
    pump();
    EXPECT_NE(dry->pop_up_window(), nullptr)
        << view_->_text_entry_popup_view->entry_field()->stringValue() << " "
        << dry->current_value();
    EXPECT_FALSE(view_->_text_entry_popup_view->refusal_message().empty());
    // Escape closes the panel without committing the refused 5: the unit keeps -12.25 and the
    // editor's window becomes key again.
    type("\x1b");
    pump();
    EXPECT_EQ(dry->pop_up_window(), nullptr);
    EXPECT_EQ(unit_value(0), -12.25f);
    EXPECT_TRUE(window_->isKeyWindow());
}

// The pixels of a rect (window coordinates, y up) of a window's last paint,
// as 0xAARRGGBB.
std::vector<std::uint32_t> pixels_in(const NSWindow& w, CGRect r) {
    std::vector<std::uint32_t> out;
    cairo_surface_t* s = NSWindowImage(w);
    if (!s)
        return out;
    cairo_surface_flush(s);
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const double scale = width / w.frame().size.width;
    for (int y = static_cast<int>(height - (r.origin.y + r.size.height) * scale);
         y < static_cast<int>(height - r.origin.y * scale); ++y)
        for (int x = static_cast<int>(r.origin.x * scale);
             x < static_cast<int>((r.origin.x + r.size.width) * scale); ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            std::uint32_t p;
            std::memcpy(&p, data + y * stride + 4 * x, 4);
            out.push_back(p);
        }
    return out;
}

int channel_distance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                 static_cast<int>((b >> shift) & 0xff)));
    return d;
}

TEST_F(EntryInTheEditor, TypedTextIsReadableAndARefusalIsShownWhole) {
    FN_Pelorin_Parameter_Control_View* dry = view_->_output_dry_level_parameter;
    FN_Pelorin_Pop_Up_View* pop_up = view_->_text_entry_popup_view;
    ASSERT_NE(dry, nullptr);
    double_click(*dry);
    FN_Pelorin_Pop_Up_Window* w = dry->pop_up_window();
    ASSERT_NE(w, nullptr);
    const CGSize layout_size = w->frame().size;
    type("-8.8888");
    server_.runIdlePass();
    // Inside the field: the most common pixel is its background; the
    // glyphs are the pixels far from it. Text drawn in the colour of what
    // is behind it has (almost) none.
    const CGRect field = CGRectInset(pop_up->entry_field()->frame(), 2, 2);
    const std::vector<std::uint32_t> px = pixels_in(*w, field);
    ASSERT_FALSE(px.empty());
    std::map<std::uint32_t, int> counts;
    for (std::uint32_t p : px)
        ++counts[p];
    std::uint32_t background = 0;
    int most = 0;
    for (const auto& [p, n] : counts)
        if (n > most) {
            most = n;
            background = p;
        }
    int glyph_pixels = 0;
    for (std::uint32_t p : px)
        glyph_pixels += channel_distance(p, background) > 96;
    EXPECT_GE(glyph_pixels, 30) << "typed text is not readable against the field";
    // The field's background stands out from the dark panel around it.
    const std::vector<std::uint32_t> panel = pixels_in(*w, CGRectMake(3, 3, 4, 4));
    ASSERT_FALSE(panel.empty());
    EXPECT_GT(channel_distance(background, panel[0]), 96);

    // A refusal (Dry Level runs from -80 to 0): the message, "Above the
    // maximum: -80.0000 to 0.0000" or the like, fits where it is drawn,
    // the panel widening as far as needed, its window with it.
    type("\x1b");
    pump();
    double_click(*dry);
    w = dry->pop_up_window();
    ASSERT_NE(w, nullptr);
    type("5\r");
    server_.runIdlePass();
    const std::string message = pop_up->refusal_message();
    ASSERT_FALSE(message.empty());
    EXPECT_NE(message.find("0.0000"), std::string::npos) << message;
    EXPECT_LE(NSFontTextWidth(NSFont::systemFontOfSize(8), message.c_str()),
              pop_up->refusal_rect().size.width)
        << message;
    EXPECT_EQ(w->frame().size.width, pop_up->bounds().size.width);
    EXPECT_GE(w->frame().size.width, layout_size.width);
    // Its right end is in the picture: reddish pixels in the last tenth
    // of the message's rect.
    const CGRect r = pop_up->refusal_rect();
    int red = 0;
    for (std::uint32_t p : pixels_in(*w, CGRectMake(r.origin.x + r.size.width * 0.7, r.origin.y,
                                                    r.size.width * 0.3, r.size.height)))
        red += ((p >> 16) & 0xff) > 120 && ((p >> 8) & 0xff) < 110;
    EXPECT_GT(red, 0) << "the end of the message is missing";
    // The next opening has the layout's size again.
    type("\x1b");
    pump();
    double_click(*dry);
    ASSERT_NE(dry->pop_up_window(), nullptr);
    EXPECT_EQ(dry->pop_up_window()->frame().size.width, layout_size.width);
    EXPECT_TRUE(pop_up->refusal_message().empty());
}

} // namespace
