/*
 * Paints gradient panels, end caps and shine through CoreGraphics shadings, and supplies the
 * rounded path and text attributes that go with them. Each gradient routine pairs an evaluate
 * callback and its info with a geometry and hands them to draw_shaded_element, which uses up one
 * reference to the function whether or not it draws. Colour blocks allocated for a draw are freed
 * by the function's release callback, while bands and tints are borrowed and must outlive the
 * call. A shading or function that can't be made is logged and its element left out.
 */
#include "editor/widgets/FN_Drawing_Kit.h"
#include "platform/AppKit/NSLog.h"
#include "platform/CoreGraphics/CGShading.h"

namespace fn_kit {

namespace {

// One input, 0 to 1 along the gradient, and four outputs, each held to 0 to 1: three colour
// components and alpha, so the functions need an RGB space.
constexpr CGFloat kDomain[2] = {0, 1};
constexpr CGFloat kRange[8] = {0, 1, 0, 1, 0, 1, 0, 1};

CGShadingRef create_shading(CGColorSpaceRef space, CGFunctionRef f, const Shading_Geometry& g) {
    // Both extend flags are false, so nothing is painted before the start or past the end. Across
    // its axis an axial shading is unbounded and needs a clip to bound it.
    return g.radial ? CGShadingCreateRadial(space, g.start, g.start_radius, g.end, g.end_radius, f,
                                            false, false)
                    : CGShadingCreateAxial(space, g.start, g.end, f, false, false);
}

Shading_Geometry vertical(CGRect r) {
    return Shading_Geometry::axial({r.origin.x, r.origin.y},
                                   {r.origin.x, r.origin.y + r.size.height});
}

// Leaves the clip narrowed to the overlap of both shapes, so the caller has to save the state
// before and restore it after.
void clip_to_cap(CGContextRef c, CGRect cap, CGRect ellipse) {
    CGContextClipToRect(c, cap);
    CGContextBeginPath(c);
    CGContextAddEllipseInRect(c, ellipse);
    CGContextClip(c);
}

// The ellipse is twice as wide as the cap, so the cap's rectangle keeps its outer half: a cap of
// 10 by 30 at 0, 0 takes x 0 to 10 of an ellipse from 0 to 20, rounded to the left.
CGRect left_cap_ellipse(CGRect l) {
    return CGRectMake(l.origin.x, l.origin.y, 2 * l.size.width, l.size.height);
}
CGRect right_cap_ellipse(CGRect r) {
    return CGRectMake(r.origin.x - r.size.width, r.origin.y, 2 * r.size.width, r.size.height);
}

CGFunctionRef cap_fade_function(Cap_Colors colors) {
    double* block = new_two_color_info(RGBA{colors.a.r, colors.a.g, colors.a.b, 1},
                                       RGBA{colors.b.r, colors.b.g, colors.b.b, 1});
    return create_shading_function(cap_fade_evaluate, block, release_two_color_info);
}

CGFunctionRef radial_function(Cap_Colors colors) {
    const double a[3] = {colors.a.r, colors.a.g, colors.a.b};
    const double b[3] = {colors.b.r, colors.b.g, colors.b.b};
    return create_radial_shader_function(a, b);
}

} // namespace

CGFunctionRef create_shading_function(CGFunctionEvaluateCallback evaluate, void* info,
                                      CGFunctionReleaseInfoCallback release) {
    // A release callback means info was allocated for this function, so null is a failed
    // allocation. Without one, null is valid, as in do_body_panel.
    if (release && !info) {
        NSLog("%s", kFunctionFailureMessage);
        return nullptr;
    }
    const CGFunctionCallbacks callbacks{0, evaluate, release};
    CGFunctionRef f = CGFunctionCreate(info, 1, kDomain, 4, kRange, &callbacks);
    if (!f) {
        // With no function to own it, info would leak unless it is released here; callers
        // therefore never free it themselves.
        if (release)
            release(info);
        NSLog("%s", kFunctionFailureMessage);
    }
    return f;
}

bool draw_shaded_element(CGContextRef ctx, CGColorSpaceRef space, CGFunctionRef function,
                         const Shading_Geometry& geometry,
                         const std::function<void(CGContextRef)>& clip, bool save_state) {
    if (!function)
        return false;
    CGShadingRef shading = create_shading(space, function, geometry);
    // The shading holds its own reference, so the function and its info live on until the shading
    // is released. Releasing before the null test gives up the caller's reference on the failure
    // path too.
    CGFunctionRelease(function);
    if (!shading) {
        NSLog("%s", kShadingFailureMessage);
        return false;
    }
    // A clip can only be undone by restoring the state, so clip is ignored when save_state is
    // false.
    if (save_state) {
        CGContextSaveGState(ctx);
        if (clip)
            clip(ctx);
    }
    CGContextDrawShading(ctx, shading);
    CGShadingRelease(shading);
    if (save_state)
        CGContextRestoreGState(ctx);
    return true;
}

void do_body_panel(CGContextRef ctx, CGColorSpaceRef space, CGRect inner) {
    draw_shaded_element(ctx, space, create_shading_function(grey_bump_evaluate, nullptr, nullptr),
                        vertical(inner),
                        [inner](CGContextRef c) { CGContextClipToRect(c, inner); });
}

void do_shine(CGContextRef ctx, CGColorSpaceRef space, CGRect body, const Shine_Band& band) {
    draw_shaded_element(
        ctx, space,
        create_shading_function(shine_overlay_evaluate, const_cast<Shine_Band*>(&band), nullptr),
        vertical(body), [body](CGContextRef c) { CGContextClipToRect(c, body); });
}

void do_left_end_cap(CGContextRef ctx, CGColorSpaceRef space, CGRect l, Cap_Colors colors) {
    draw_shaded_element(
        ctx, space, cap_fade_function(colors),
        Shading_Geometry::axial({l.origin.x + l.size.width, l.origin.y}, {l.origin.x, l.origin.y}),
        [l](CGContextRef c) { clip_to_cap(c, l, left_cap_ellipse(l)); });
}

void do_right_end_cap(CGContextRef ctx, CGColorSpaceRef space, CGRect r, Cap_Colors colors) {
    draw_shaded_element(
        ctx, space, cap_fade_function(colors),
        Shading_Geometry::axial({r.origin.x, r.origin.y}, {r.origin.x + r.size.width, r.origin.y}),
        [r](CGContextRef c) { clip_to_cap(c, r, right_cap_ellipse(r)); });
}

void do_left_radial_end_cap(CGContextRef ctx, CGColorSpaceRef space, CGRect l, Cap_Colors colors) {
    const CGFloat cy = l.origin.y + l.size.height / 2;
    draw_shaded_element(ctx, space, radial_function(colors),
                        Shading_Geometry::circles({l.origin.x + l.size.width, cy}, l.size.width,
                                                  {l.origin.x + 0.05 * l.size.width, cy}, 0),
                        [l](CGContextRef c) { clip_to_cap(c, l, left_cap_ellipse(l)); });
}

void do_right_radial_end_cap(CGContextRef ctx, CGColorSpaceRef space, CGRect r, Cap_Colors colors) {
    const CGFloat cy = r.origin.y + r.size.height / 2;
    draw_shaded_element(ctx, space, radial_function(colors),
                        Shading_Geometry::circles({r.origin.x, cy}, r.size.width,
                                                  {r.origin.x + 0.95 * r.size.width, cy}, 0),
                        [r](CGContextRef c) { clip_to_cap(c, r, right_cap_ellipse(r)); });
}

// Only the left edge and width of a matter: the shadings are vertically unbounded and unclipped
// here, so the caller's clip sets the height. The panel goes first, then a strip 20 wide over each
// side, 0 to 20 and 280 to 300 for a width of 300.
void do_2d_bg(CGContextRef ctx, CGColorSpaceRef space, CGRect a, const RGB& tint) {
    void* info = const_cast<RGB*>(&tint);
    CGFunctionRef panel = create_shading_function(bg_panel_evaluate, info, nullptr);
    if (!draw_shaded_element(ctx, space, panel,
                             Shading_Geometry::axial({a.origin.x, a.origin.y},
                                                     {a.origin.x + a.size.width, a.origin.y}),
                             nullptr, false))
        return;
    CGFunctionRef sidebars = create_shading_function(bg_sidebars_evaluate, info, nullptr);
    if (!sidebars)
        return;
    // One function for both sidebars: each draw consumes a reference.
    CGFunctionRetain(sidebars);
    if (!draw_shaded_element(
            ctx, space, sidebars,
            Shading_Geometry::axial({a.origin.x, a.origin.y}, {a.origin.x + 20, a.origin.y}),
            nullptr, false)) {
        // The failed draw used up one of the two references; this drops the one meant for the
        // second sidebar.
        CGFunctionRelease(sidebars);
        return;
    }
    draw_shaded_element(ctx, space, sidebars,
                        Shading_Geometry::axial({a.origin.x + a.size.width - 20, a.origin.y},
                                                {a.origin.x + a.size.width, a.origin.y}),
                        nullptr, false);
}

CGFunctionRef create_radial_shader_function(const double a[3], const double b[3]) {
    double* block = new_radial_cap_info(RGB{a[0], a[1], a[2]}, RGB{b[0], b[1], b[2]});
    return create_shading_function(two_color_span_evaluate, block, release_two_color_info);
}

void add_rounded_rect_to_path(CGContextRef ctx, CGRect r, float oval_width, float oval_height) {
    // A zero oval size gives square corners and would divide by zero below.
    if (oval_width == 0 || oval_height == 0) {
        CGContextAddRect(ctx, r);
        return;
    }
    CGContextSaveGState(ctx);
    CGContextTranslateCTM(ctx, CGRectGetMinX(r), CGRectGetMinY(r));
    // In units of the oval each corner is an arc of radius 0.5: 91 by 51 with ovals of 20 becomes
    // 4.55 by 2.55, and the corners come out with radius 10.
    CGContextScaleCTM(ctx, oval_width, oval_height);
    const CGFloat fw = CGRectGetWidth(r) / oval_width;
    const CGFloat fh = CGRectGetHeight(r) / oval_height;
    CGContextMoveToPoint(ctx, fw, fh / 2);
    CGContextAddArcToPoint(ctx, fw, fh, fw / 2, fh, 0.5);
    CGContextAddArcToPoint(ctx, 0, fh, 0, fh / 2, 0.5);
    CGContextAddArcToPoint(ctx, 0, 0, fw / 2, 0, 0.5);
    CGContextAddArcToPoint(ctx, fw, 0, fw, fh / 2, 0.5);
    CGContextClosePath(ctx);
    // The points were transformed as they were added and the path isn't part of the saved state,
    // so it survives this, while a later stroke keeps its unscaled width.
    CGContextRestoreGState(ctx);
}

NSStringAttributes make_text_attributes(const NSFont& font, const NSColor& color) {
    NSParagraphStyle centred = NSParagraphStyle::defaultParagraphStyle();
    centred.setAlignment(NSTextAlignmentCenter);
    NSStringAttributes attrs;
    attrs.setObject(font, NSFontAttributeName);
    attrs.setObject(centred, NSParagraphStyleAttributeName);
    attrs.setObject(color, NSForegroundColorAttributeName);
    return attrs;
}

NSStringAttributes text_attributes(Text_Kind kind) {
    switch (kind) {
    case Text_Kind::menu_title:
        return make_text_attributes(NSFont::systemFontOfSize(kSmallTextSize),
                                    NSColor::colorWithDeviceWhite(0, 1));
    case Text_Kind::label_text:
    case Text_Kind::parameter_description:
        return make_text_attributes(NSFont::systemFontOfSize(kSmallTextSize), NSColor::blueColor());
    case Text_Kind::button_text:
        return make_text_attributes(NSFont::titleBarFontOfSize(kButtonTextSize),
                                    NSColor::blueColor());
    case Text_Kind::parameter_readout:
        return make_text_attributes(NSFont::systemFontOfSize(kSmallTextSize),
                                    NSColor::yellowColor());
    }
    // Reached only for a value outside the cases above.
    return make_text_attributes(NSFont::systemFontOfSize(kSmallTextSize), NSColor::blackColor());
}

} // namespace fn_kit
