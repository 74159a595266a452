// The demo tree's views, drawn with the style kit.
#include "editor/demo/FN_Demo_Box_View.h"
#include "editor/demo/FN_Demo_Panel_View.h"
#include "editor/demo/FN_Demo_Registry.h"
#include "editor/demo/FN_Demo_Strip_View.h"
#include "editor/demo/FN_Demo_View.h"
#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "platform/AppKit/NSBezierPath.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"

#include <cmath>
#include <cstdio>

using namespace fn_kit;

namespace {
CGContextRef port() {
    return NSGraphicsContext::currentContext()->graphicsPort();
}
CGRect full(const NSView& v) {
    return CGRectMake(0, 0, v.bounds().size.width, v.bounds().size.height);
}
} // namespace

CGColorSpaceRef FN_Demo_View::get_RGB_color_space() {
    static Color_Space_Holder holder;
    return holder.get();
}
// Ignores the dirty rectangle: the gradient is laid out over the full width, and measuring it from
// a partial rectangle would shift its colours. do_2d_bg sets no clip of its own, so the view's
// clip has to bound it.
void FN_Demo_View::drawRect(CGRect) {
    do_2d_bg(port(), get_RGB_color_space(), full(*this), kMainViewTint);
}

CGColorSpaceRef FN_Demo_Panel_View::get_RGB_color_space() {
    static Color_Space_Holder holder;
    return holder.get();
}
void FN_Demo_Panel_View::drawRect(CGRect) {
    do_2d_bg(port(), get_RGB_color_space(), full(*this), kPanelViewTint);
}

CGColorSpaceRef FN_Demo_Box_View::get_RGB_color_space() {
    static Color_Space_Holder holder;
    return holder.get();
}
void FN_Demo_Box_View::drawRect(CGRect) {
    CGContextRef c = port();
    const CGRect b = bounds();
    CGContextSaveGState(c);
    CGColorRef highlight = CGColorCreateGenericRGB(1, 1, 1, 1);
    // The shadow is set before the transparency layer begins, so the finished layer casts it once,
    // when it ends. The context keeps its own reference to the colour, which is why it can be
    // released at once.
    CGContextSetShadowWithColor(c, CGSizeMake(-0.75, -1.5), 1.5, highlight);
    CGColorRelease(highlight);
    CGContextBeginTransparencyLayer(c, nullptr);
    CGContextSaveGState(c);
    CGContextBeginPath(c);
    // The inset leaves room for half the line width and the shadow: in bounds of 100 by 60 at the
    // origin the path is 91 by 51 from 4.5, 4.5. An oval size of 20 gives corners of radius 10.
    add_rounded_rect_to_path(
        c, CGRectMake(b.origin.x + 4.5, b.origin.y + 4.5, b.size.width - 9, b.size.height - 9), 20,
        20);
    CGContextSetLineWidth(c, 1.5);
    CGContextSetRGBStrokeColor(c, 0, 0, 0, 0.25);
    CGContextStrokePath(c);
    CGContextRestoreGState(c);
    CGContextEndTransparencyLayer(c);
    CGContextRestoreGState(c);
}

FN_Demo_Strip_View::FN_Demo_Strip_View(CGRect frame)
    : NSView(frame), layout_(Strip_Layout::from_bounds(bounds(), kStripCapWidth)) {}

CGColorSpaceRef FN_Demo_Strip_View::get_RGB_color_space() {
    static Color_Space_Holder holder;
    return holder.get();
}

bool FN_Demo_Strip_View::set_style(const std::string& name) {
    static const std::pair<const char*, Style> names[] = {
        {"label", Style::label},         {"button", Style::button},
        {"parameter", Style::parameter}, {"parameter_selected", Style::parameter_selected},
        {"menu", Style::menu},           {"menu_pressed", Style::menu_pressed},
        {"response", Style::response}};
    for (const auto& [n, s] : names)
        if (name == n) {
            style_ = s;
            // Menu caps have their own width, so a style change recomputes the layout. Text and
            // value are untouched, so a layout file may give the three properties in any order.
            const bool menu = s == Style::menu || s == Style::menu_pressed;
            layout_ = Strip_Layout::from_bounds(bounds(), menu ? kMenuCapWidth : kStripCapWidth);
            setNeedsDisplay(true);
            return true;
        }
    return false;
}

void FN_Demo_Strip_View::set_text(const std::string& text) {
    text_ = text;
    setNeedsDisplay(true);
}

void FN_Demo_Strip_View::set_value(double value) {
    value_ = value;
    setNeedsDisplay(true);
}

void FN_Demo_Strip_View::draw_caps(CGContextRef c) {
    CGColorSpaceRef space = get_RGB_color_space();
    switch (style_) {
    case Style::menu:
    case Style::menu_pressed: {
        const Cap_Colors caps = style_ == Style::menu ? kMenuCapsIdle : kMenuCapsPressed;
        // A press shows in the right cap alone; the left one keeps the idle colours in both menu
        // styles.
        do_left_radial_end_cap(c, space, layout_.left, kMenuCapsIdle);
        do_right_radial_end_cap(c, space, layout_.right, caps);
        break;
    }
    case Style::parameter_selected:
        do_right_end_cap(c, space, layout_.right, kParameterCapsSelected);
        do_left_end_cap(c, space, layout_.left, kParameterCapsSelected);
        break;
    default:
        do_right_end_cap(c, space, layout_.right, kLabelCaps);
        do_left_end_cap(c, space, layout_.left, kLabelCaps);
    }
}

void FN_Demo_Strip_View::draw_content() {
    const CGRect in = layout_.inner;
    switch (style_) {
    case Style::label:
        NSStringDrawInRect(text_, in, text_attributes(Text_Kind::label_text));
        break;
    case Style::button:
        NSStringDrawInRect(text_, in, text_attributes(Text_Kind::button_text));
        break;
    case Style::menu:
    case Style::menu_pressed:
        NSStringDrawInRect(text_, in, text_attributes(Text_Kind::menu_title));
        break;
    case Style::parameter:
    case Style::parameter_selected: {
        // Four decimals, so 0.5 reads 0.5000; snprintf cuts a longer number at 63 characters and
        // still terminates it.
        char value[64];
        std::snprintf(value, sizeof value, "%1.4f", value_);
        // In the view's unflipped coordinates the value takes the lower half and the description
        // the upper: an inner height of 30 gives 0 to 15 and 15 to 30 above its origin.
        const CGFloat half = in.size.height / 2;
        NSStringDrawInRect(value, CGRectMake(in.origin.x, in.origin.y, in.size.width, half),
                           text_attributes(Text_Kind::parameter_readout));
        NSStringDrawInRect(text_, CGRectMake(in.origin.x, in.origin.y + half, in.size.width, half),
                           text_attributes(Text_Kind::parameter_description));
        break;
    }
    case Style::response: {
        // One period of sin(v + index sin(v)), filled to the line of value 0.
        const CGRect g =
            CGRectMake(in.origin.x, in.origin.y + 5, in.size.width, in.size.height - 10);
        const double index = value_;
        NSBezierPath curve = NSBezierPath::bezierPath();
        // The 101 points include both ends of the period, where the sine is 0, so the first and
        // last points lie at mid height and the fill's implied closing line runs level between
        // them.
        for (int k = 0; k <= 100; ++k) {
            const double v = 2 * M_PI * k / 100.0;
            const double y = std::sin(v + index * std::sin(v));
            // Maps -1.1 to 1.1 onto the height of g, so the peaks keep some distance from its
            // edges for the stroke: at a height of 44, y = 1 lands at 42, 0 at 22 and -1 at 2.
            const CGPoint p{g.origin.x + g.size.width * k / 100.0,
                            g.origin.y + (y + 1.1) / 2.2 * g.size.height};
            if (k == 0)
                curve.moveToPoint(p);
            curve.lineToPoint(p);
        }
        // Saved so that the clip and the colours end with the curve; drawRect still paints the
        // shine across the whole strip after this.
        NSGraphicsContext::saveGraphicsState();
        NSBezierPath::clipRect(g);
        NSColor::colorWithDeviceRed(0.9, 0.9, 0.2, 0.666).setFill();
        curve.fill();
        curve.setLineWidth(2.0);
        NSColor::colorWithDeviceRed(0.9, 0.9, 0.2, 0.666).setStroke();
        // The path is open, so no line is stroked along value 0. The inner half of the stroke lies
        // over the fill, and two layers at 0.666 make it about 0.89 opaque there.
        curve.stroke();
        NSGraphicsContext::restoreGraphicsState();
        break;
    }
    }
}

void FN_Demo_Strip_View::drawRect(CGRect) {
    CGContextRef c = port();
    CGColorSpaceRef space = get_RGB_color_space();
    do_body_panel(c, space, layout_.inner);
    draw_caps(c);
    draw_content();
    // do_shine passes this band's address on as shading info, so it has to live until that call
    // returns.
    const Shine_Band& band = style_ == Style::button     ? kButtonShineBand
                             : style_ == Style::response ? kWideShineBand
                                                         : kShineBand;
    do_shine(c, space, layout_.body, band);
}

NSNibClassRegistry FN_Demo_Registry() {
    NSNibClassRegistry r;
    r.registerClass<FN_Demo_View>("FN_Demo_View", "NSView");
    r.registerClass<FN_Demo_Panel_View>("FN_Demo_Panel_View", "NSView");
    r.registerClass<FN_Demo_Box_View>("FN_Demo_Box_View", "NSView");
    r.registerClass<FN_Demo_Strip_View>("FN_Demo_Strip_View", "NSView");
    // The setters write why only when they refuse. The null test comes first, so set_style never
    // sees a value of another type; an unknown style name is refused with the same message.
    r.registerProperty("FN_Demo_Strip_View", "style",
                       [](NSObject* self, const NSNibValue& v, std::string* why) {
                           const auto* s = std::get_if<std::string>(&v);
                           if (!s || !static_cast<FN_Demo_Strip_View*>(self)->set_style(*s)) {
                               *why = "expects one of label, button, parameter, "
                                      "parameter_selected, menu, menu_pressed, response";
                               return false;
                           }
                           return true;
                       });
    r.registerProperty("FN_Demo_Strip_View", "text",
                       [](NSObject* self, const NSNibValue& v, std::string* why) {
                           const auto* s = std::get_if<std::string>(&v);
                           if (!s) {
                               *why = "expects a string";
                               return false;
                           }
                           // The cast is unchecked and relies on the registry calling this setter
                           // for FN_Demo_Strip_View objects only.
                           static_cast<FN_Demo_Strip_View*>(self)->set_text(*s);
                           return true;
                       });
    r.registerProperty("FN_Demo_Strip_View", "value",
                       [](NSObject* self, const NSNibValue& v, std::string* why) {
                           const auto* d = std::get_if<double>(&v);
                           if (!d) {
                               *why = "expects a number";
                               return false;
                           }
                           static_cast<FN_Demo_Strip_View*>(self)->set_value(*d);
                           return true;
                       });
    return r;
}
