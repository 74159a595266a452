#include "editor/widgets/FN_Pelorin_Panel_View.h"
#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "platform/AppKit/NSGraphicsContext.h"

CGColorSpaceRef FN_Pelorin_Panel_View::get_RGB_color_space() {
    static fn_kit::Color_Space_Holder holder;
    return holder.get();
}

void FN_Pelorin_Panel_View::do_2d_bg(CGContextRef context, CGRect area) {
    fn_kit::do_2d_bg(context, get_RGB_color_space(), area, fn_kit::kPanelViewTint);
}

void FN_Pelorin_Panel_View::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    const CGRect b = bounds();
    do_2d_bg(g->graphicsPort(), CGRectMake(0, 0, b.size.width, b.size.height));
}
