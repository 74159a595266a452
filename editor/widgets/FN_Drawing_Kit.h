// The drawing operations every widget of the editor shares: one shaded
// element (function, shading, clip, draw, release), the body panel, the
// shine, the end caps, the two-dimensional background, the rounded
// rectangle path and the text style. Each operation leaves the context's
// graphics state as it found it (the background draws without saving it, as
// it neither clips nor changes the state). Failures are logged with
// "Error: couldn't create function for shading." or "Error: couldn't create
// shading." and the element is skipped. Main thread.
#pragma once

#include "editor/widgets/FN_Shading_Laws.h"
#include "editor/widgets/FN_Style_Constants.h"
#include "platform/AppKit/NSStringAttributes.h"
#include "platform/CoreGraphics/CGContext.h"

#include <functional>

namespace fn_kit {

inline constexpr const char* kFunctionFailureMessage =
    "Error: couldn't create function for shading.";
inline constexpr const char* kShadingFailureMessage = "Error: couldn't create shading.";

// Where a shading lies: an axis, or two circles.
struct Shading_Geometry {
    bool radial = false;
    CGPoint start{};
    CGPoint end{};
    CGFloat start_radius = 0;
    CGFloat end_radius = 0;

    static Shading_Geometry axial(CGPoint start, CGPoint end) {
        return Shading_Geometry{false, start, end, 0, 0};
    }
    static Shading_Geometry circles(CGPoint start, CGFloat r0, CGPoint end, CGFloat r1) {
        return Shading_Geometry{true, start, end, r0, r1};
    }
};

// A shading function of one input in [0, 1] and four outputs in [0, 1].
// When release is given it owns info from now on: on failure info is freed
// at once. Logs the function message and returns null on failure (also when
// info is null while release is given: the block was not allocated).
CGFunctionRef create_shading_function(CGFunctionEvaluateCallback evaluate, void* info,
                                      CGFunctionReleaseInfoCallback release);

// Draws one element: creates the shading (never extended) from the function,
// releases the function, then saves the state, applies clip (when given),
// draws, releases the shading and restores. function is consumed (released)
// in every case; null is a failure already logged. save_state false draws
// without saving and without clipping. Returns whether it drew.
bool draw_shaded_element(CGContextRef ctx, CGColorSpaceRef space, CGFunctionRef function,
                         const Shading_Geometry& geometry,
                         const std::function<void(CGContextRef)>& clip, bool save_state = true);

// Body panel: grey bump, vertical over the inner rect, clipped to it.
void do_body_panel(CGContextRef ctx, CGColorSpaceRef space, CGRect inner);
// Shine: the band's law, vertical over the body rect, clipped to it.
void do_shine(CGContextRef ctx, CGColorSpaceRef space, CGRect body, const Shine_Band& band);
// End caps, axial form with the cap fade (t = 0 at the inner edge).
void do_left_end_cap(CGContextRef ctx, CGColorSpaceRef space, CGRect left, Cap_Colors colors);
void do_right_end_cap(CGContextRef ctx, CGColorSpaceRef space, CGRect right, Cap_Colors colors);
// End caps, radial form with the radial cap blend (the menu view).
void do_left_radial_end_cap(CGContextRef ctx, CGColorSpaceRef space, CGRect left,
                            Cap_Colors colors);
void do_right_radial_end_cap(CGContextRef ctx, CGColorSpaceRef space, CGRect right,
                             Cap_Colors colors);
// Two-dimensional background over area with the tint; stops at its first
// failure. tint must stay alive during the call.
void do_2d_bg(CGContextRef ctx, CGColorSpaceRef space, CGRect area, const RGB& tint);

// The radial cap blend over a fresh six-double block; null (block freed) on
// failure, logged. The caller releases the function.
CGFunctionRef create_radial_shader_function(const double a[3], const double b[3]);

// Adds a closed rounded rectangle to the current path: corners of radius
// oval_width/2 across and oval_height/2 up and down; a plain rectangle when
// either is 0.
void add_rounded_rect_to_path(CGContextRef ctx, CGRect rect, float oval_width, float oval_height);

// The text style: font, a centred copy of the default paragraph style and the
// foreground colour.
NSStringAttributes make_text_attributes(const NSFont& font, const NSColor& color);

enum class Text_Kind {
    menu_title,
    label_text,
    button_text,
    parameter_readout,
    parameter_description
};
// The text style of a kind with its font and initial colour.
NSStringAttributes text_attributes(Text_Kind kind);

} // namespace fn_kit
