#include "editor/widgets/FN_Pelorin_Label_View.h"
#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "editor/widgets/FN_Strip_Layout.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"

CGColorSpaceRef FN_Pelorin_Label_View::get_RGB_color_space() {
    static fn_kit::Color_Space_Holder holder;
    return holder.get();
}

FN_Pelorin_Label_View::FN_Pelorin_Label_View(CGRect frame)
    : NSView(frame), _info_color(NSColor::blueColor()), _description("---") {
    const fn_kit::Strip_Layout strip =
        fn_kit::Strip_Layout::from_bounds(bounds(), fn_kit::kStripCapWidth);
    _body_rect = strip.body;
    _left_rect = strip.left;
    _right_rect = strip.right;
    _info_rect = strip.inner;
    _info_string_attributes =
        fn_kit::make_text_attributes(NSFont::systemFontOfSize(fn_kit::kSmallTextSize), _info_color);
    setNeedsDisplay(true);
}

void FN_Pelorin_Label_View::set_description(const std::string& description) {
    _description = description;
    setNeedsDisplay(true);
}

void FN_Pelorin_Label_View::set_colors_for_info(const NSColor* color) {
    if (color) {
        _info_color = *color;
        _info_string_attributes.setObject(_info_color, NSForegroundColorAttributeName);
    }
    setNeedsDisplay(true);
}

void FN_Pelorin_Label_View::awakeFromNib() {
    setNeedsDisplay(true);
}

void FN_Pelorin_Label_View::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    CGContextRef port = g->graphicsPort();
    CGColorSpaceRef space = get_RGB_color_space();
    fn_kit::do_body_panel(port, space, _info_rect);
    fn_kit::do_right_end_cap(port, space, _right_rect, fn_kit::kLabelCaps);
    fn_kit::do_left_end_cap(port, space, _left_rect, fn_kit::kLabelCaps);
    NSStringDrawInRect(_description, _info_rect, _info_string_attributes);
    fn_kit::do_shine(port, space, _body_rect, fn_kit::kShineBand);
}
