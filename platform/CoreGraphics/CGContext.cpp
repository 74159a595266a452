// Drawing contexts on cairo. Quartz's y-up user space is set up by a base
// transform that flips cairo's y-down device space; colours, alpha and the
// shadow are kept beside cairo's own graphics state, which holds the CTM,
// the clip and the line settings.
#include "platform/CoreGraphics/CGBitmapContext.h"
#include "platform/CoreGraphics/CGContextCairo.h"
#include "platform/CoreGraphics/CGObjects.h"
#include "platform/CoreGraphics/CGShadingCache.h"
#include "platform/CoreGraphics/CGShadingStops.h"
#include "platform/CoreGraphics/CGShadowBlur.h"
#include "platform/CoreGraphics/CGShadowCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Copied by value at each save and layer begin, so going back is one assignment. The fill and
// stroke colours are stored without the global alpha; set_source multiplies it in at paint time,
// so a later change of alpha also affects colours that were set before it.
struct GState {
    CGFloat fill[4] = {0, 0, 0, 1};
    CGFloat stroke[4] = {0, 0, 0, 1};
    CGFloat alpha = 1;
    bool shadow = false;
    CGSize shadow_offset{0, 0};
    CGFloat shadow_blur = 0;
    CGFloat shadow_color[4] = {0, 0, 0, 1.0 / 3.0};
};

struct Layer {
    GState state;      // state at the begin, restored at the end
    std::size_t depth; // save depth at the begin
};

} // namespace

// Owns one reference to cr whichever creator made it. own_surface and own_data stay null when the
// context wraps a caller's cairo_t, and own_data also stays null when a bitmap's pixels belong to
// the caller, which is why data is kept apart from it. stack must grow and shrink in step with
// cairo_save and cairo_restore, since each side holds half of the graphics state.
struct CGContext : cg_detail::RefCounted {
    cairo_t* cr = nullptr;
    cairo_surface_t* own_surface = nullptr; // bitmap contexts
    void* own_data = nullptr;
    void* data = nullptr;
    std::size_t width = 0, height = 0, bytes_per_row = 0;
    CGFloat scale = 1;
    CGFloat height_px = 0;
    GState g;
    std::vector<GState> stack;
    std::vector<Layer> layers;

    // The pixels go last because the image surface points into them without owning them. The null
    // checks let the creators delete a context that is only partly set up.
    ~CGContext() {
        if (cr)
            cairo_destroy(cr);
        if (own_surface)
            cairo_surface_destroy(own_surface);
        std::free(own_data);
    }
};

namespace {

// Maps user (x, y) to device (scale * x, height_px - scale * y). With scale 2 and height_px 200,
// the point (10, 30) lands at (20, 140), and y = 0 lands on the bottom edge.
void set_base_transform(CGContext* c) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, c->scale, 0, 0, -c->scale, 0, c->height_px);
    cairo_set_matrix(c->cr, &m);
}

// A cairo_t handed in by a caller may already carry a transform, a path and line settings, so the
// starting values are set explicitly. cairo's own default line width is 2, not 1.
void init_state(CGContext* c) {
    set_base_transform(c);
    cairo_set_line_width(c->cr, 1.0);
    cairo_set_miter_limit(c->cr, 10.0);
    cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_WINDING);
    cairo_new_path(c->cr);
}

// A shadow colour with zero alpha counts as no shadow, which spares paint_op the group and the
// blur. A shadow with no blur and no offset still counts as active.
bool shadow_active(const CGContext* c) {
    return c->g.shadow && c->g.shadow_color[3] > 0;
}

// The box in cairo's device space around the clip's extents (the corners of
// the user-space extents mapped to device space).
void device_clip_extents(cairo_t* cr, double& dx0, double& dy0, double& dx1, double& dy1) {
    double ux0, uy0, ux1, uy1;
    cairo_clip_extents(cr, &ux0, &uy0, &ux1, &uy1);
    double xs[4] = {ux0, ux1, ux0, ux1}, ys[4] = {uy0, uy0, uy1, uy1};
    // The box starts inside out, so the first corner sets all four sides. All four corners are
    // mapped because under a rotation any of them can be the outermost one.
    dx0 = 1e300, dy0 = 1e300, dx1 = -1e300, dy1 = -1e300;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        dx0 = std::min(dx0, xs[i]);
        dx1 = std::max(dx1, xs[i]);
        dy0 = std::min(dy0, ys[i]);
        dy1 = std::max(dy1, ys[i]);
    }
}

// Paints the blurred, tinted, offset silhouette of `group` (a pattern whose
// space is the device space).
void cast_shadow(CGContext* c, cairo_pattern_t* group) {
    cairo_t* cr = c->cr;
    double dx0, dy0, dx1, dy1;
    device_clip_extents(cr, dx0, dy0, dx1, dy1);
    // Written as a negated test so that NaN fails it as well as an empty clip does. The sum is not
    // finite as soon as one of its terms is not, so one check covers all four values.
    if (!(dx1 > dx0 && dy1 > dy0) || !std::isfinite(dx0 + dx1 + dy0 + dy1))
        return;
    // Beyond any real surface: nothing to cast (and no out-of-range conversions).
    constexpr double kLimit = 1 << 20;
    if (dx0 < -kLimit || dy0 < -kLimit || dx1 > kLimit || dy1 > kLimit)
        return;
    // Sigma is half the blur, in device pixels, and uses the context's base scale rather than the
    // CTM, so scaling user space does not change the softness. With blur 6 at scale 2, sigma is 6
    // and pad is 3 * 6 + 1 = 19 pixels on each side, room for the blur to fade out before the edge
    // of the mask.
    const CGFloat sigma = std::min(c->g.shadow_blur * c->scale / 2.0, 1000.0);
    const int pad = static_cast<int>(std::ceil(3.0 * sigma)) + 1;
    const int mx0 = static_cast<int>(std::floor(dx0)) - pad;
    const int my0 = static_cast<int>(std::floor(dy0)) - pad;
    const int mw = static_cast<int>(std::ceil(dx1)) + pad - mx0;
    const int mh = static_cast<int>(std::ceil(dy1)) + pad - my0;
    if (mw <= 0 || mh <= 0 || mw > 32768 || mh > 32768)
        return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
    cairo_t* mcr = cairo_create(mask);
    cairo_matrix_t saved;
    cairo_pattern_get_matrix(group, &saved);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    // The group's matrix is meant for painting under the user CTM, but mcr only has the shift to
    // the mask's corner. Identity makes the pattern read device pixels directly. The old matrix
    // must be put back afterwards, because paint_op paints the same pattern again on top of the
    // shadow. The A8 target keeps the alpha alone, so the colours of the drawing drop out of the
    // silhouette.
    cairo_pattern_set_matrix(group, &identity);
    cairo_translate(mcr, -mx0, -my0);
    cairo_set_source(mcr, group);
    cairo_paint(mcr);
    cairo_destroy(mcr);
    cairo_pattern_set_matrix(group, &saved);
    // The same silhouette as a frame before (a widget drawn again) reuses
    // its blurred mask.
    const CGShadowCache::Blurred blurred = CGShadowCache::blur(mask, sigma);
    // The plain silhouette is finished with, and mask now names the blurred surface, which is
    // destroyed on both ways out below. Without a blurred surface the shadow is skipped, and
    // paint_op still paints the drawing itself.
    cairo_surface_destroy(mask);
    mask = blurred.surface;
    const CGShadowBlock block = blurred.block;
    if (!mask)
        return;
    if (block.empty()) { // a silhouette with nothing in it casts nothing
        cairo_surface_destroy(mask);
        return;
    }

    const double ox = c->g.shadow_offset.width * c->scale;
    // Like the blur, the offset follows the base scale and not the CTM, so rotating user space
    // does not turn the shadow. At scale 2 an offset of (2, -3) becomes (4, 6) in device pixels,
    // which is right and down.
    const double oy = -c->g.shadow_offset.height * c->scale; // y up in base space
    // The mask is placed in device pixels, so the CTM is set aside for this one paint. The clip
    // stays in force and cuts the shadow as well.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    const CGFloat* sc = c->g.shadow_color;
    cairo_set_source_rgba(cr, sc[0], sc[1], sc[2], sc[3] * c->g.alpha);
    // Only the block of the mask that can be non-zero: outside it the mask
    // adds nothing, and the part reads as 0 past its edges as the whole does.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(
        mask, block.x0, block.y0, block.x1 - block.x0, block.y1 - block.y0);
    cairo_mask_surface(cr, part, mx0 + block.x0 + ox, my0 + block.y0 + oy);
    cairo_surface_destroy(part);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

// Whether cr draws into an image (where a cached image paints the same
// pixels as the pattern it was rendered from).
bool image_target(cairo_t* cr) {
    return cairo_surface_get_type(cairo_get_group_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE;
}

// Whether user units are whole numbers of device pixels along the axes (as
// at scales 1 and 2). Only there is a cached shading used: at other scales
// the edges of clips and of shadings fall on pixel centres, where a cached
// image could give a different edge pixel from the one cairo gives the
// operation itself.
bool whole_pixel_scale(const cairo_matrix_t& m) {
    return m.xy == 0 && m.yx == 0 && m.xx != 0 && m.yy != 0 && m.xx == std::round(m.xx) &&
           m.yy == std::round(m.yy);
}

// The clip's extents in cairo's device space, rounded out to whole pixels.
bool device_clip_rect(cairo_t* cr, int* x, int* y, int* w, int* h) {
    double dx0, dy0, dx1, dy1;
    device_clip_extents(cr, dx0, dy0, dx1, dy1);
    constexpr double kLimit = 1 << 15;
    if (!(dx1 > dx0 && dy1 > dy0) ||
        !(dx0 > -kLimit && dy0 > -kLimit && dx1 < kLimit && dy1 < kLimit))
        return false;
    // cairo keeps the extents in whole device pixels; the way back from user
    // space may leave them a hair off.
    constexpr double kHair = 1e-6;
    *x = static_cast<int>(std::floor(dx0 + kHair));
    *y = static_cast<int>(std::floor(dy0 + kHair));
    *w = static_cast<int>(std::ceil(dx1 - kHair)) - *x;
    *h = static_cast<int>(std::ceil(dy1 - kHair)) - *y;
    return *w > 0 && *h > 0;
}

// One drawing operation: with a shadow, the operation is drawn into a group
// whose silhouette casts the shadow first.
template <class Op> void paint_op(CGContext* c, Op&& op) {
    if (!shadow_active(c)) {
        op(c->cr);
        return;
    }
    cairo_push_group(c->cr);
    op(c->cr);
    cairo_pattern_t* group = cairo_pop_group(c->cr);
    cast_shadow(c, group);
    cairo_set_source(c->cr, group);
    cairo_paint(c->cr);
    cairo_pattern_destroy(group);
}

// Called right before painting and not when a colour is set, because shadows, groups and shadings
// leave their own source behind in cr.
void set_source(CGContext* c, const CGFloat* rgba) {
    cairo_set_source_rgba(c->cr, rgba[0], rgba[1], rgba[2], rgba[3] * c->g.alpha);
}

void set4(CGFloat* dst, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
    dst[3] = a;
}

// Control-point distance of a cubic quarter circle of radius 1.
constexpr CGFloat kKappa = 0.5522847498307936;

// Coordinates that are not finite are refused: cairo would fall into a
// permanent error state (or convert them to fixed point undefinedly).
template <class... T> bool finite(T... v) {
    return (std::isfinite(static_cast<double>(v)) && ...);
}
bool finite_rect(CGRect r) {
    return finite(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

// Four quarter curves that start and end at the rightmost point, so closing the path adds no
// visible line. For a rect 20 wide and 10 high, rx is 10 and ry is 5, and the control points lie
// about 5.52 and 2.76 from the axis points. A negative width or height is normalized first.
void ellipse_path(cairo_t* cr, CGRect r) {
    r = CGRectStandardize(r);
    const CGFloat cx = CGRectGetMidX(r), cy = CGRectGetMidY(r);
    const CGFloat rx = r.size.width / 2, ry = r.size.height / 2;
    const CGFloat kx = rx * kKappa, ky = ry * kKappa;
    cairo_new_sub_path(cr);
    cairo_move_to(cr, cx + rx, cy);
    cairo_curve_to(cr, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    cairo_curve_to(cr, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    cairo_curve_to(cr, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    cairo_curve_to(cr, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    cairo_close_path(cr);
}

} // namespace

// ---- creation

CGContextRef CGContextCreateWithCairo(cairo_t* cr, CGFloat scale, CGFloat height_px) {
    // Comparing with !(scale > 0) refuses NaN along with zero and negative scales, which would
    // leave the base transform singular or turned over.
    if (!cr || !(scale > 0) || !std::isfinite(scale) || !std::isfinite(height_px))
        return nullptr;
    auto* c = new CGContext;
    // The context takes its own reference, so the caller keeps and later destroys theirs.
    // own_surface and the sizes stay unset, and the CGBitmapContext getters therefore answer null
    // or 0 for such a context.
    c->cr = cairo_reference(cr);
    c->scale = scale;
    c->height_px = height_px;
    init_state(c);
    return c;
}

CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height,
                                   std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                   CGColorSpaceRef space, CGBitmapInfo bitmapInfo) {
    // The upper bound matches the largest side of a cairo image surface and keeps the casts to int
    // below exact.
    if (!space || bitsPerComponent != 8 || width == 0 || height == 0 || width > 32767 ||
        height > 32767)
        return nullptr;
    // The low five bits hold the alpha layout and the remaining bits the byte order. Both parts
    // must match exactly, so an extra flag in either is refused rather than ignored.
    if ((bitmapInfo & 0x1Fu) != kCGImageAlphaPremultipliedFirst ||
        (bitmapInfo & ~0x1Fu) != kCGBitmapByteOrder32Host)
        return nullptr;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const int natural = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    if (bytesPerRow == 0)
        bytesPerRow = static_cast<std::size_t>(natural);
    // A row must hold 4 bytes per pixel and be a multiple of 4, as cairo asks of this format. For
    // width 10, a stride of 40 or 64 is accepted, while 36 and 42 are refused.
    if (bytesPerRow < width * 4 || bytesPerRow % 4 != 0 || bytesPerRow > (1u << 20))
        return nullptr;
    auto* c = new CGContext;
    if (!data) {
        // Zeroed premultiplied pixels are fully transparent, so no clearing pass is needed. Memory
        // passed in by the caller is used as it is, uncleared, and has to outlive the context.
        c->own_data = std::calloc(bytesPerRow, height);
        if (!c->own_data) {
            delete c;
            return nullptr;
        }
        data = c->own_data;
    }
    c->data = data;
    c->width = width;
    c->height = height;
    c->bytes_per_row = bytesPerRow;
    c->own_surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32,
                                            w, h, static_cast<int>(bytesPerRow));
    // cairo reports failure through an error surface and not through null, hence the status check.
    // Deleting c drops that surface and any pixels allocated here, but leaves the caller's data
    // alone.
    if (cairo_surface_status(c->own_surface) != CAIRO_STATUS_SUCCESS) {
        delete c;
        return nullptr;
    }
    c->cr = cairo_create(c->own_surface);
    c->scale = 1;
    c->height_px = static_cast<CGFloat>(height);
    init_state(c);
    return c;
}

void* CGBitmapContextGetData(CGContextRef c) {
    if (!c || !c->own_surface)
        return nullptr;
    // cairo may hold back drawing; the flush makes sure it has reached the memory before the
    // caller looks at it.
    cairo_surface_flush(c->own_surface);
    return c->data;
}
std::size_t CGBitmapContextGetWidth(CGContextRef c) {
    return c ? c->width : 0;
}
std::size_t CGBitmapContextGetHeight(CGContextRef c) {
    return c ? c->height : 0;
}
std::size_t CGBitmapContextGetBytesPerRow(CGContextRef c) {
    return c ? c->bytes_per_row : 0;
}

CGContextRef CGContextRetain(CGContextRef c) {
    if (c)
        c->retain();
    return c;
}

void CGContextRelease(CGContextRef c) {
    if (c && c->release())
        delete c;
}

cairo_t* CGContextGetCairo(CGContextRef c) {
    return c ? c->cr : nullptr;
}

// Lets outside cairo code draw as one operation of this context, with its shadow, and with the
// fill colour and alpha already set as the source. The save and restore confine the callback's
// changes to transform, clip and source. They do not cover the path, which cairo keeps outside its
// saved state.
void CGContextPaintWithCairo(CGContextRef c, const std::function<void(cairo_t*)>& paint) {
    if (!c || !paint)
        return;
    paint_op(c, [&](cairo_t* cr) {
        cairo_save(cr);
        set_source(c, c->g.fill);
        paint(cr);
        cairo_restore(cr);
    });
}

void CGContextGetFillColor(CGContextRef c, CGFloat rgba[4]) {
    if (!c || !rgba)
        return;
    std::copy(c->g.fill, c->g.fill + 4, rgba);
}

// ---- graphics state

void CGContextSaveGState(CGContextRef c) {
    if (!c)
        return;
    c->stack.push_back(c->g);
    cairo_save(c->cr);
}

void CGContextRestoreGState(CGContextRef c) {
    if (!c)
        return;
    // Inside a transparency layer, only saves made since the layer began may be undone, because
    // cairo treats a restore past the start of a group as an error that sticks to the cairo_t.
    // With two saves, a layer and one more save, depth is 2: the first restore works and a second
    // one is ignored until the layer ends. Outside layers the floor is 0, which makes an unmatched
    // restore harmless.
    const std::size_t floor = c->layers.empty() ? 0 : c->layers.back().depth;
    if (c->stack.size() <= floor)
        return;
    c->g = c->stack.back();
    c->stack.pop_back();
    cairo_restore(c->cr);
}

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
    if (c && finite(tx, ty))
        cairo_translate(c->cr, tx, ty);
}
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
    // A zero factor would make the CTM singular, which puts cairo into a lasting error state, so
    // such a call changes nothing.
    if (c && sx != 0 && sy != 0 && std::isfinite(sx) && std::isfinite(sy))
        cairo_scale(c->cr, sx, sy);
}
void CGContextRotateCTM(CGContextRef c, CGFloat angle) {
    if (c && std::isfinite(angle))
        cairo_rotate(c->cr, angle);
}
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t) {
    if (!c)
        return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // The inversion serves only as a test for a singular matrix. It overwrites m, which is why m
    // is filled in again before it is applied.
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS)
        return; // singular: ignored
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(c->cr, &m);
}

CGAffineTransform CGContextGetCTM(CGContextRef c) {
    if (!c)
        return CGAffineTransformIdentity;
    cairo_matrix_t m;
    cairo_get_matrix(c->cr, &m);
    // From cairo's y-down device pixels to Quartz's y-up device pixels.
    CGAffineTransform user{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    // Undoes the flip of the base transform. In a fresh context with scale 1 and height 100,
    // cairo's matrix sends y to 100 - y, the flip sends that back to y, and the caller sees the
    // identity. At scale 2 the result is a plain scaling by 2.
    CGAffineTransform flip{1, 0, 0, -1, 0, c->height_px};
    return CGAffineTransformConcat(user, flip);
}

// ---- paths

void CGContextBeginPath(CGContextRef c) {
    if (c)
        cairo_new_path(c->cr);
}
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) {
    if (c && finite(x, y))
        cairo_move_to(c->cr, x, y);
}
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) {
    if (!c || !finite(x, y))
        return;
    if (cairo_has_current_point(c->cr))
        cairo_line_to(c->cr, x, y);
    else
        cairo_move_to(c->cr, x, y);
}
void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x,
                              CGFloat cp2y, CGFloat x, CGFloat y) {
    if (!c || !finite(cp1x, cp1y, cp2x, cp2y, x, y))
        return;
    if (!cairo_has_current_point(c->cr))
        cairo_move_to(c->cr, cp1x, cp1y);
    cairo_curve_to(c->cr, cp1x, cp1y, cp2x, cp2y, x, y);
}

// Rounds the corner at (x1, y1) with an arc that touches the line from the current point and the
// line to (x2, y2). From (0, 0) with corner (10, 0), end (10, 10) and radius 4, half is 45
// degrees, dist is 4, the arc runs from (6, 0) to (10, 4), and its centre is (6, 4). The path ends
// at the second touching point, not at (x2, y2).
void CGContextAddArcToPoint(CGContextRef c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2,
                            CGFloat radius) {
    if (!c || !finite(x1, y1, x2, y2, radius))
        return;
    cairo_t* cr = c->cr;
    if (!cairo_has_current_point(cr)) {
        cairo_move_to(cr, x1, y1);
        return;
    }
    double x0, y0;
    cairo_get_current_point(cr, &x0, &y0);
    const CGFloat ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
    const CGFloat la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (la == 0 || lb == 0 || !(radius > 0)) {
        cairo_line_to(cr, x1, y1);
        return;
    }
    const CGFloat ux = ax / la, uy = ay / la, vx = bx / lb, vy = by / lb;
    const CGFloat cross = ux * vy - uy * vx;
    const CGFloat cosang = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
    // Both collinear cases would divide by zero below: when the path runs straight on, the two
    // unit vectors cancel and the bisector has no length; when it doubles back, the angle is 0 and
    // so is its tangent.
    if (std::fabs(cross) < 1e-12) { // collinear: no arc
        cairo_line_to(cr, x1, y1);
        return;
    }
    const CGFloat half = std::acos(cosang) / 2; // half the angle between the lines
    const CGFloat dist = radius / std::tan(half);
    const CGFloat t1x = x1 + ux * dist, t1y = y1 + uy * dist;
    const CGFloat t2x = x1 + vx * dist, t2y = y1 + vy * dist;
    CGFloat bisx = ux + vx, bisy = uy + vy;
    const CGFloat lbis = std::hypot(bisx, bisy);
    bisx /= lbis;
    bisy /= lbis;
    const CGFloat cd = radius / std::sin(half);
    const CGFloat cx = x1 + bisx * cd, cy = y1 + bisy * cd;
    cairo_line_to(cr, t1x, t1y);
    const CGFloat a1 = std::atan2(t1y - cy, t1x - cx);
    const CGFloat a2 = std::atan2(t2y - cy, t2x - cx);
    CGFloat delta = a2 - a1;
    // Brings the sweep into (-pi, pi] so that the arc takes the short way round. From 170 to -170
    // degrees the raw difference is -340, which becomes 20. The sign then picks the cairo call,
    // since cairo_arc adds full turns to an end angle that is smaller than the start.
    while (delta > M_PI)
        delta -= 2 * M_PI;
    while (delta <= -M_PI)
        delta += 2 * M_PI;
    if (delta > 0)
        cairo_arc(cr, cx, cy, radius, a1, a1 + delta);
    else
        cairo_arc_negative(cr, cx, cy, radius, a1, a1 + delta);
}

void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise) {
    if (!c || !(radius >= 0) || !finite(x, y, radius, startAngle, endAngle))
        return;
    // User space has y up, so growing angles run counterclockwise and the clockwise arc is the one
    // cairo calls negative. If there is a current point, cairo joins it to the start of the arc
    // with a line.
    if (clockwise)
        cairo_arc_negative(c->cr, x, y, radius, startAngle, endAngle);
    else
        cairo_arc(c->cr, x, y, radius, startAngle, endAngle);
}

void CGContextAddRect(CGContextRef c, CGRect r) {
    if (!c || !finite_rect(r))
        return;
    r = CGRectStandardize(r);
    cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void CGContextAddEllipseInRect(CGContextRef c, CGRect rect) {
    if (c && finite_rect(rect))
        ellipse_path(c->cr, rect);
}

void CGContextAddPath(CGContextRef c, CGPathRef path) {
    if (!c || !path)
        return;
    using cg_detail::PathOp;
    // Replays the elements onto the current path without clearing it. Points go through the public
    // functions, so their checks for non-finite values and for a missing current point apply here
    // too.
    for (const auto& e : path->elements) {
        switch (e.op) {
        case PathOp::move:
            CGContextMoveToPoint(c, e.p[0].x, e.p[0].y);
            break;
        case PathOp::line:
            CGContextAddLineToPoint(c, e.p[0].x, e.p[0].y);
            break;
        case PathOp::curve:
            CGContextAddCurveToPoint(c, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case PathOp::close:
            cairo_close_path(c->cr);
            break;
        }
    }
}

void CGContextClosePath(CGContextRef c) {
    if (c)
        cairo_close_path(c->cr);
}

bool CGContextIsPathEmpty(CGContextRef c) {
    if (!c)
        return true;
    cairo_path_t* p = cairo_copy_path(c->cr);
    const bool empty = p->num_data == 0;
    cairo_path_destroy(p);
    return empty;
}

// ---- painting

void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode) {
    if (!c)
        return;
    const bool eo = mode == kCGPathEOFill || mode == kCGPathEOFillStroke;
    const bool fill = mode != kCGPathStroke;
    const bool stroke =
        mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke;
    // The fill comes first so that the stroke's inner half stays visible on top of it. The
    // preserve variants keep the path for the second step, and it is dropped only after paint_op
    // is done.
    paint_op(c, [&](cairo_t* cr) {
        if (fill) {
            cairo_set_fill_rule(cr, eo ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            set_source(c, c->g.fill);
            cairo_fill_preserve(cr);
            // Winding is the resting state of the fill rule between calls. CGContextClip depends
            // on it, as it clips without setting a rule of its own.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        }
        if (stroke) {
            set_source(c, c->g.stroke);
            cairo_stroke_preserve(cr);
        }
    });
    cairo_new_path(c->cr);
}

void CGContextFillPath(CGContextRef c) {
    CGContextDrawPath(c, kCGPathFill);
}
void CGContextEOFillPath(CGContextRef c) {
    CGContextDrawPath(c, kCGPathEOFill);
}
void CGContextStrokePath(CGContextRef c) {
    CGContextDrawPath(c, kCGPathStroke);
}

// Any path under construction is discarded. If the rect is not finite, CGContextAddRect adds
// nothing, and the fill then runs on an empty path and paints nothing.
void CGContextFillRect(CGContextRef c, CGRect rect) {
    CGContextBeginPath(c);
    CGContextAddRect(c, rect);
    CGContextFillPath(c);
}
void CGContextStrokeRect(CGContextRef c, CGRect rect) {
    CGContextBeginPath(c);
    CGContextAddRect(c, rect);
    CGContextStrokePath(c);
}
void CGContextFillEllipseInRect(CGContextRef c, CGRect rect) {
    CGContextBeginPath(c);
    CGContextAddEllipseInRect(c, rect);
    CGContextFillPath(c);
}
void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect) {
    CGContextBeginPath(c);
    CGContextAddEllipseInRect(c, rect);
    CGContextStrokePath(c);
}

// Goes round paint_op on purpose of the operator: clearing makes pixels transparent within the
// clip, and neither colour, alpha nor shadow plays a part. The restore brings the operator back,
// but not the current path, which is lost.
void CGContextClearRect(CGContextRef c, CGRect rect) {
    if (!c)
        return;
    rect = CGRectStandardize(rect);
    cairo_save(c->cr);
    cairo_new_path(c->cr);
    cairo_set_operator(c->cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(c->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(c->cr);
    cairo_restore(c->cr);
}

void CGContextDrawShading(CGContextRef c, CGShadingRef s) {
    if (!c || !s || !s->function ||
        !finite(s->start.x, s->start.y, s->end.x, s->end.y, s->start_radius, s->end_radius))
        return;
    if (s->radial) {
        if (!(s->start_radius >= 0 && s->end_radius >= 0) ||
            (s->start_radius == 0 && s->end_radius == 0))
            return;
    } else if (s->start.x == s->end.x && s->start.y == s->end.y) {
        return; // no axis, nothing to paint
    }
    // Sampled once and used twice, for the cairo pattern and for the cache key, so the two always
    // describe the same colours.
    const std::vector<CGColorStop> stops = CGShadingSampleStops(s->function);
    // cairo extends both ends or neither; one extended end extends both.
    const bool extend = s->extend_start || s->extend_end;
    // The cairo pattern, made only where it is drawn (not for a reused image).
    auto make_pattern = [&]() {
        cairo_pattern_t* pattern =
            s->radial ? cairo_pattern_create_radial(s->start.x, s->start.y, s->start_radius,
                                                    s->end.x, s->end.y, s->end_radius)
                      : cairo_pattern_create_linear(s->start.x, s->start.y, s->end.x, s->end.y);
        for (const CGColorStop& stop : stops)
            cairo_pattern_add_color_stop_rgba(pattern, stop.t, stop.rgba[0], stop.rgba[1],
                                              stop.rgba[2], stop.rgba[3]);
        cairo_pattern_set_extend(pattern, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        return pattern;
    };
    // What the shading's pixels depend on, besides where they go.
    std::vector<double> key{s->radial ? 1.0 : 0.0, s->start.x,        s->start.y,
                            s->start_radius,       s->end.x,          s->end.y,
                            s->end_radius,         extend ? 1.0 : 0.0};
    // Room for the 8 values above, 5 for each stop (its position and four colour parts) and 12 for
    // the placement added later: 6 from the CTM, 4 from the clip box and 2 from the device offset.
    // Ten stops make 70. The global alpha is left out because it is applied when the image is
    // painted, so a fade can reuse the same image.
    key.reserve(key.size() + 5 * stops.size() + 12);
    for (const CGColorStop& stop : stops) {
        key.push_back(stop.t);
        key.insert(key.end(), stop.rgba.begin(), stop.rgba.end());
    }
    paint_op(c, [&](cairo_t* cr) {
        int x, y, w, h;
        cairo_matrix_t ctm;
        cairo_get_matrix(cr, &ctm);
        double ox = 0, oy = 0;
        cairo_surface_get_device_offset(cairo_get_group_target(cr), &ox, &oy);
        // Draws the pattern directly unless target, scale and offset all sit on whole pixels. The
        // offset matters because drawing may be going into a pushed group whose surface does not
        // start at the device origin. device_clip_rect stands last and must succeed for the code
        // below to run, since it is what fills in x, y, w and h.
        if (!image_target(cr) || !whole_pixel_scale(ctm) || ox != std::round(ox) ||
            oy != std::round(oy) || std::fabs(ox) > (1 << 15) || std::fabs(oy) > (1 << 15) ||
            !device_clip_rect(cr, &x, &y, &w, &h)) {
            cairo_pattern_t* pattern = make_pattern();
            cairo_set_source(cr, pattern);
            cairo_paint_with_alpha(cr, c->g.alpha);
            cairo_pattern_destroy(pattern);
            return;
        }
        // Extends the captured key in place, which is sound only because paint_op runs this lambda
        // once.
        key.insert(key.end(), {ctm.xx, ctm.yx, ctm.xy, ctm.yy, ctm.x0, ctm.y0, double(x), double(y),
                               double(w), double(h), ox, oy});
        const CGShadingCache::Rendered r = CGShadingCache::render(
            key, make_pattern, ctm, x, y, w, h, static_cast<int>(ox), static_cast<int>(oy));
        // A failed rendering is different from an empty one: here the shading is still drawn,
        // straight from the pattern, while a missing surface without failure means there is
        // nothing to paint.
        if (r.failed) {
            cairo_pattern_t* pattern = make_pattern();
            cairo_set_source(cr, pattern);
            cairo_paint_with_alpha(cr, c->g.alpha);
            cairo_pattern_destroy(pattern);
            return;
        }
        if (!r.surface)
            return; // nothing but transparent pixels there
        cairo_save(cr);
        // The image is already in device pixels, so the CTM must not be applied to it a second
        // time. The clip still limits the paint.
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, r.surface, r.x, r.y);
        cairo_paint_with_alpha(cr, c->g.alpha);
        cairo_restore(cr);
        cairo_surface_destroy(r.surface);
    });
}

// ---- clipping

void CGContextClipToRect(CGContextRef c, CGRect rect) {
    if (!c)
        return;
    if (!finite_rect(rect))
        rect = CGRectZero; // a rect that is not finite clips everything away
    rect = CGRectStandardize(rect);
    // cairo_clip uses up the current path, and the rect must not be mixed with a path the caller
    // is still building. The path is therefore copied, replaced by the rect and appended again
    // under the same CTM.
    cairo_path_t* saved = cairo_copy_path(c->cr);
    cairo_new_path(c->cr);
    cairo_rectangle(c->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(c->cr);
    cairo_append_path(c->cr, saved); // clipping to a rect keeps the path
    cairo_path_destroy(saved);
}

// Narrows the clip to its overlap with the current path and clears that path. A clip can only
// shrink this way; getting the larger one back takes a restore to an earlier save.
void CGContextClip(CGContextRef c) {
    if (c)
        cairo_clip(c->cr);
}

void CGContextEOClip(CGContextRef c) {
    if (!c)
        return;
    cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(c->cr);
    cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_WINDING);
}

CGRect CGContextGetClipBoundingBox(CGContextRef c) {
    if (!c)
        return CGRectZero;
    double x0, y0, x1, y1;
    // The extents are in user space, so the same clip gives different numbers after the CTM
    // changes, and under a rotation the box can be larger than the clip itself.
    cairo_clip_extents(c->cr, &x0, &y0, &x1, &y1);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// ---- state

void CGContextSetLineWidth(CGContextRef c, CGFloat width) {
    if (c && width >= 0 && std::isfinite(width))
        cairo_set_line_width(c->cr, width);
}
void CGContextSetLineCap(CGContextRef c, CGLineCap cap) {
    if (!c)
        return;
    cairo_set_line_cap(c->cr, cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                              : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join) {
    if (!c)
        return;
    cairo_set_line_join(c->cr, join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                               : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
}
void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (c)
        set4(c->g.fill, r, g, b, a);
}
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (c)
        set4(c->g.stroke, r, g, b, a);
}
void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat a) {
    CGContextSetRGBFillColor(c, gray, gray, gray, a);
}
void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat a) {
    CGContextSetRGBStrokeColor(c, gray, gray, gray, a);
}
void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color) {
    if (c && color)
        std::copy(color->rgba, color->rgba + 4, c->g.fill);
}
void CGContextSetStrokeColorWithColor(CGContextRef c, CGColorRef color) {
    if (c && color)
        std::copy(color->rgba, color->rgba + 4, c->g.stroke);
}
void CGContextSetAlpha(CGContextRef c, CGFloat alpha) {
    // NaN is turned away first because std::clamp would let it through. Other values are limited,
    // so 1.5 is stored as 1 and -0.2 as 0.
    if (c && !std::isnan(alpha))
        c->g.alpha = std::clamp(alpha, 0.0, 1.0);
}
void CGContextSetShouldAntialias(CGContextRef c, bool antialias) {
    if (c)
        cairo_set_antialias(c->cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color) {
    if (!c)
        return;
    const bool finite =
        std::isfinite(offset.width) && std::isfinite(offset.height) && std::isfinite(blur);
    // A null colour is the way to switch the shadow off, and non-finite numbers have the same
    // effect. The remaining shadow fields keep their old values, which are not read while the flag
    // is false.
    if (!color || !finite) {
        c->g.shadow = false;
        return;
    }
    c->g.shadow = true;
    c->g.shadow_offset = offset;
    c->g.shadow_blur = std::max(0.0, blur);
    std::copy(color->rgba, color->rgba + 4, c->g.shadow_color);
}

void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur) {
    CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1.0 / 3.0);
    CGContextSetShadowWithColor(c, offset, blur, black);
    // The setter has copied the components, so this reference is no longer needed.
    CGColorRelease(black);
}

// ---- transparency layers

void CGContextBeginTransparencyLayer(CGContextRef c, const void* /*auxiliaryInfo*/) {
    if (!c)
        return;
    // Remembers the state from before the reset below, so that the outer alpha and shadow are
    // applied once, to the finished layer. With alpha 0.5, two overlapping opaque shapes come out
    // at 0.5 everywhere, where drawing them separately would give 0.75 in the overlap.
    c->layers.push_back(Layer{c->g, c->stack.size()});
    cairo_push_group(c->cr);
    c->g.shadow = false;
    c->g.alpha = 1;
}

void CGContextEndTransparencyLayer(CGContextRef c) {
    if (!c || c->layers.empty())
        return;
    const Layer layer = c->layers.back();
    c->layers.pop_back();
    // The pops are done on both stacks, as in CGContextRestoreGState, and must come before
    // cairo_pop_group, which fails while a save made inside the group is still open.
    while (c->stack.size() > layer.depth) { // saves left open inside the layer
        c->stack.pop_back();
        cairo_restore(c->cr);
    }
    cairo_pattern_t* group = cairo_pop_group(c->cr);
    // Must precede paint_op, which reads the shadow and alpha from c->g. Colours set inside the
    // layer are dropped by the same assignment.
    c->g = layer.state;
    paint_op(c, [&](cairo_t* cr) {
        cairo_set_source(cr, group);
        cairo_paint_with_alpha(cr, c->g.alpha);
    });
    cairo_pattern_destroy(group);
}
