#include "editor/widgets/FN_Pelorin_Button_View.h"
#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "editor/widgets/FN_Strip_Layout.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"

CGColorSpaceRef FN_Pelorin_Button_View::get_RGB_color_space() {
    static fn_kit::Color_Space_Holder holder;
    return holder.get();
}

FN_Pelorin_Button_View::FN_Pelorin_Button_View(CGRect frame)
    : NSView(frame), _info_color(NSColor::blueColor()), _description("---") {
    const fn_kit::Strip_Layout strip =
        fn_kit::Strip_Layout::from_bounds(bounds(), fn_kit::kStripCapWidth);
    _body_rect = strip.body;
    _left_rect = strip.left;
    _right_rect = strip.right;
    _info_rect = strip.inner;
    _info_string_attributes = fn_kit::make_text_attributes(
        NSFont::titleBarFontOfSize(fn_kit::kButtonTextSize), _info_color);
    setNeedsDisplay(true);
}

void FN_Pelorin_Button_View::set_description(const std::string& description) {
    _description = description;
    setNeedsDisplay(true);
}

void FN_Pelorin_Button_View::set_colors_for_info(const NSColor* color) {
    if (color) {
        _info_color = *color;
        _info_string_attributes.setObject(_info_color, NSForegroundColorAttributeName);
    }
    setNeedsDisplay(true);
}

void FN_Pelorin_Button_View::set_callback(NSSelector selector, NSObject* target) {
    if (!selector || !target)
        return;
    _callback_selector = selector;
    _callback_host = target;
}

void FN_Pelorin_Button_View::mouseDown(const NSEvent&) {
    NSPerformSelector(_callback_host, _callback_selector, this);
}

void FN_Pelorin_Button_View::awakeFromNib() {
    setNeedsDisplay(true);
}

void FN_Pelorin_Button_View::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    CGContextRef port = g->graphicsPort();
    CGColorSpaceRef space = get_RGB_color_space();
    fn_kit::do_body_panel(port, space, _info_rect);
    fn_kit::do_right_end_cap(port, space, _right_rect, fn_kit::kButtonCaps);
    fn_kit::do_left_end_cap(port, space, _left_rect, fn_kit::kButtonCaps);
    NSStringDrawInRect(_description, _info_rect, _info_string_attributes);
    fn_kit::do_shine(port, space, _body_rect, fn_kit::kButtonShineBand);
}
