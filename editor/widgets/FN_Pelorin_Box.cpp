/*
 * Strokes a translucent black rounded outline inside the box's border rect, with a white shadow
 * beside it. drawRect sets the shadow and opens a layer, in which draw_edge builds and strokes the
 * path. The colour space and the two colours are made at first use and shared by all boxes.
 */
#include "editor/widgets/FN_Pelorin_Box.h"
#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "platform/AppKit/NSGraphicsContext.h"

namespace {

constexpr CGFloat kEdgeInset = 4.5;
constexpr float kEdgeOval = 20; // corner radius 10
constexpr CGFloat kEdgeWidth = 1.5;
constexpr CGSize kShadowOffset{-0.75, -1.5};
constexpr CGFloat kShadowBlur = 1.5;

// A colour of the class's space, kept once it could be made.
CGColorRef hold(CGColorRef& holder, const CGFloat (&components)[4]) {
    // A failed attempt leaves the holder null, so the next call tries again.
    if (!holder)
        if (CGColorSpaceRef space = FN_Pelorin_Box::get_RGB_color_space())
            holder = CGColorCreate(space, components);
    return holder;
}

} // namespace

CGColorSpaceRef FN_Pelorin_Box::get_RGB_color_space() {
    static fn_kit::Color_Space_Holder holder;
    return holder.get();
}

CGColorRef FN_Pelorin_Box::get_edge_color() {
    static CGColorRef color = nullptr; // deliberately never released
    static constexpr CGFloat rgba[4] = {0, 0, 0, 0.25};
    return hold(color, rgba);
}

CGColorRef FN_Pelorin_Box::get_shadow_color() {
    static CGColorRef color = nullptr; // deliberately never released
    static constexpr CGFloat rgba[4] = {1, 1, 1, 1};
    return hold(color, rgba);
}

void FN_Pelorin_Box::draw_edge(CGContextRef context, CGRect rect) {
    CGContextSaveGState(context);
    CGContextBeginPath(context);
    fn_kit::add_rounded_rect_to_path(context, rect, kEdgeOval, kEdgeOval);
    CGContextSetLineWidth(context, kEdgeWidth);
    // Without the colour the edge is still stroked, in the context's current stroke colour.
    if (CGColorRef edge = get_edge_color())
        CGContextSetStrokeColorWithColor(context, edge);
    CGContextStrokePath(context);
    CGContextRestoreGState(context);
}

void FN_Pelorin_Box::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    CGContextRef port = g->graphicsPort();
    const CGRect b = borderRect();
    CGContextSaveGState(port);
    // Set before the layer opens, so that it applies to the finished layer as a whole.
    CGContextSetShadowWithColor(port, kShadowOffset, kShadowBlur, get_shadow_color());
    CGContextBeginTransparencyLayer(port, nullptr);
    // The stroke is centred on this path and adds 0.75 outside it, so it stays 3.75 within the
    // border rect: a box 100 wide gets a path 91 wide.
    draw_edge(port, CGRectMake(b.origin.x + kEdgeInset, b.origin.y + kEdgeInset,
                               b.size.width - 2 * kEdgeInset, b.size.height - 2 * kEdgeInset));
    CGContextEndTransparencyLayer(port);
    CGContextRestoreGState(port);
}
