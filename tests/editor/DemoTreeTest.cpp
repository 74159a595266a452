// The demo tree from its layout: it loads, draws every kind of strip with the
// kit's colours, and still draws when one element fails.
#include "editor/demo/FN_Demo_Registry.h"
#include "editor/demo/FN_Demo_Strip_View.h"
#include "editor/widgets/FN_Style_Constants.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/CoreGraphics/CGCreationFailureHook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace fn_kit;

constexpr double kTol = 3.0 / 255.0;

struct Px {
    double r, g, b, a;
};

class DemoTree : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(NSBundle(PELORIN_EDITOR_RESOURCES)
                        .loadNibNamed(kFNDemoLayoutName, nullptr, registry_, &objects_, &error))
            << error;
        ASSERT_FALSE(objects_.empty());
        root_ = dynamic_cast<NSView*>(objects_.front().get());
        ASSERT_NE(root_, nullptr);
    }
    void TearDown() override {
        if (image_)
            cairo_surface_destroy(image_);
        CGCreationFailureHookClear();
    }
    void render(double scale) {
        if (image_)
            cairo_surface_destroy(image_);
        image_ = NSViewRenderImage(*root_, scale, nullptr);
        scale_ = scale;
        ASSERT_NE(image_, nullptr);
    }
    // Pixel at a point of the root view (y up), un-premultiplied.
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
    // A point of a named strip in root coordinates.
    FN_Demo_Strip_View* strip(std::size_t child_of_root, std::size_t index = 0,
                              bool nested = false) const {
        NSView* v = root_->subviews().at(child_of_root);
        if (nested)
            v = v->subviews().at(index);
        return dynamic_cast<FN_Demo_Strip_View*>(v);
    }

    NSNibClassRegistry registry_ = FN_Demo_Registry();
    NSNibTopLevelObjects objects_;
    NSView* root_ = nullptr;
    cairo_surface_t* image_ = nullptr;
    double scale_ = 1;
};

TEST_F(DemoTree, LoadsEveryKindOfStrip) {
    ASSERT_EQ(root_->subviews().size(), 3u);
    EXPECT_EQ(strip(0)->style(), FN_Demo_Strip_View::Style::button);
    EXPECT_EQ(strip(1, 1, true)->style(), FN_Demo_Strip_View::Style::parameter_selected);
    EXPECT_EQ(strip(1, 3, true)->style(), FN_Demo_Strip_View::Style::response);
    EXPECT_EQ(strip(2, 1, true)->style(), FN_Demo_Strip_View::Style::menu);
    // Menus get the wide caps.
    EXPECT_DOUBLE_EQ(strip(2, 1, true)->layout().left.size.width, kMenuCapWidth);
    EXPECT_DOUBLE_EQ(strip(1, 0, true)->layout().left.size.width, kStripCapWidth);
}

TEST_F(DemoTree, DrawsTheKitsColoursWhereTheGeometryPutsThem) {
    for (double scale : {1.0, 2.0}) {
        render(scale);
        // Gold background at the middle of the top band, clear of strips:
        // panel law at t = 210.5 / 420 -> g ~ 1, between the sidebars.
        const Px bg = at(210, 263);
        EXPECT_NEAR(bg.r, 0.9 * (1 - std::fabs(1 - 2 * 210.5 / 420) / 2), 0.02) << scale;
        EXPECT_NEAR(bg.b, 0.02, 0.02);
        // The selected readout (box at (5, 5), strip at (15, 176), 175 x 36):
        // its left cap's inner edge is close to colour A, green. The probe is
        // 7.5 up the strip (t = 0.21), below the shine's window.
        const double cap_x = 5 + 15 + 4.5, cap_y = 5 + 176 + 7.5;
        const Px cap = at(cap_x, cap_y);
        const double t = 0.5 / 5; // pixel centre half a point from the inner edge at scale 1
        const double f = std::pow(std::cos(M_PI * (scale == 1 ? t : 0.25 / 5) / 2), 2);
        EXPECT_NEAR(cap.g, 0.75 * f + 0 * (1 - f), 0.03) << scale;
        EXPECT_GT(cap.g, cap.r + 0.3) << "green, the selected colour";
        // An unselected readout's cap at the same place is grey, not green.
        const Px grey = at(cap_x, 5 + 132 + 7.5);
        EXPECT_LT(std::fabs(grey.g - grey.r), kTol) << scale;
        // The pressed menu's right cap is red, the idle one blue.
        const Px pressed = at(215 + 12 + 176 - 8, 5 + 156 + 11);
        const Px idle = at(215 + 12 + 176 - 8, 5 + 188 + 11);
        EXPECT_GT(pressed.r, pressed.b + 0.2) << scale;
        EXPECT_GT(idle.b, idle.r + 0.2) << scale;
    }
}

TEST_F(DemoTree, AFailedElementIsLoggedOnceAndTheRestStillDraws) {
    render(1.0);
    const Px label_body_ok = at(5 + 15 + 40, 5 + 220 + 3);
    // The first function made is the root's background panel.
    CGCreationFailureHookFailNext(CGCreationKind::function);
    ::testing::internal::CaptureStderr();
    render(1.0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    std::size_t n = 0;
    for (std::size_t p = log.find("Error: couldn't create function for shading.");
         p != std::string::npos;
         p = log.find("Error: couldn't create function for shading.", p + 1))
        ++n;
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(log.find("Error: couldn't create shading."), std::string::npos);
    // The background is gone (its sidebars too: it stops at its first failure) ...
    EXPECT_EQ(at(210, 263).a, 0.0);
    EXPECT_EQ(at(2, 150).a, 0.0);
    // ... and every strip is still drawn.
    const Px label_body = at(5 + 15 + 40, 5 + 220 + 3);
    EXPECT_NEAR(label_body.r, label_body_ok.r, kTol);
    EXPECT_NEAR(label_body.a, 1.0, kTol);
    EXPECT_GT(at(215 + 12 + 176 - 8, 5 + 188 + 11).b, 0.2);
}

} // namespace
