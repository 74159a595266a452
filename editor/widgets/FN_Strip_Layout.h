// The end-capped strip layout of the menu, label, button, parameter control
// and response views, computed once from the bounds at creation.
#pragma once

#include "platform/CoreGraphics/CGGeometry.h"

namespace fn_kit {

struct Strip_Layout {
    CGRect body;  // the bounds
    CGRect left;  // left cap
    CGRect right; // right cap
    CGRect inner; // between the caps

    static Strip_Layout from_bounds(CGRect b, double cap_width) {
        Strip_Layout s;
        s.body = b;
        s.left = CGRectMake(b.origin.x, b.origin.y, cap_width, b.size.height);
        s.right =
            CGRectMake(b.origin.x + b.size.width - cap_width, b.origin.y, cap_width, b.size.height);
        s.inner =
            CGRectMake(s.left.origin.x + s.left.size.width, s.left.origin.y,
                       b.size.width - s.right.size.width - s.left.size.width, s.left.size.height);
        return s;
    }
};

} // namespace fn_kit
