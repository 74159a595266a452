#include "editor/widgets/FN_Pelorin_Menu_View.h"
#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "editor/widgets/FN_Strip_Layout.h"
#include "platform/AppKit/NSGeometry.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"

using namespace fn_kit;

FN_Pelorin_Menu_View::FN_Pelorin_Menu_View(CGRect frame)
    : NSView(frame), line_color_(NSColor::colorWithDeviceWhite(0, 1)),
      title_string_attributes_(text_attributes(Text_Kind::menu_title)) {
    const Strip_Layout s = Strip_Layout::from_bounds(bounds(), kMenuCapWidth);
    _body_rect = s.body;
    left_rect_ = s.left;
    right_rect_ = s.right;
    control_rect_ = s.inner;
}

CGColorSpaceRef FN_Pelorin_Menu_View::get_RGB_color_space() {
    static Color_Space_Holder holder;
    return holder.get();
}

void FN_Pelorin_Menu_View::set_menu_button(NSPopUpButton* button) {
    if (button)
        menu_button_ = button;
}

void FN_Pelorin_Menu_View::set_callback(NSSelector selector, NSObject* target) {
    if (!selector || !target)
        return;
    callback_selector_ = selector;
    callback_host_ = target;
}

void FN_Pelorin_Menu_View::set_gesture_callbacks(NSSelector began, NSSelector ended,
                                                 NSObject* target) {
    gesture_ = FN_Pelorin_Gesture_Hooks{target, began, ended};
}

void FN_Pelorin_Menu_View::set_colors_for_line(const NSColor* color) {
    if (!color)
        return;
    line_color_ = *color;
    title_string_attributes_.setObject(line_color_, NSForegroundColorAttributeName);
}

std::int32_t FN_Pelorin_Menu_View::indexOfSelectedItem() const {
    return menu_button_ ? menu_button_->indexOfSelectedItem() : -1;
}

std::uint32_t FN_Pelorin_Menu_View::numberOfItems() const {
    return menu_button_ ? static_cast<std::uint32_t>(menu_button_->numberOfItems()) : 0;
}

void FN_Pelorin_Menu_View::select_index(unsigned index) {
    if (menu_button_)
        menu_button_->selectItemAtIndex(static_cast<int>(index));
    setNeedsDisplay(true);
}

void FN_Pelorin_Menu_View::insert_item(const std::string& title, unsigned index) {
    if (menu_button_)
        menu_button_->insertItemWithTitle(title, static_cast<int>(index));
}

void FN_Pelorin_Menu_View::append_item(const std::string& title) {
    if (menu_button_)
        menu_button_->addItemWithTitle(title);
}

void FN_Pelorin_Menu_View::remove_all_items() {
    if (menu_button_)
        menu_button_->removeAllItems();
}

void FN_Pelorin_Menu_View::set_layout_items(std::vector<std::string> items, int selected) {
    layout_items_ = std::move(items);
    if (selected >= 0)
        layout_selected_ = selected;
}

void FN_Pelorin_Menu_View::awakeFromNib() {
    if (menu_button_ && !layout_items_.empty()) {
        remove_all_items();
        for (const std::string& item : layout_items_)
            append_item(item);
        if (layout_selected_ >= 0)
            select_index(static_cast<unsigned>(layout_selected_));
    }
    setNeedsDisplay(true);
}

void FN_Pelorin_Menu_View::mouseDown(const NSEvent& event) {
    // The first click of a double click has already acted.
    if (event.clickCount() == 2) {
        setNeedsDisplay(true);
        return;
    }
    const CGPoint p = convertPointFromView(event.locationInWindow(), nullptr);
    if (menu_button_)
        gesture_.begin(this);
    if (NSPointInRect(p, left_rect_)) {
        mouse_is_down_in_left_ = true;
        if (menu_button_) {
            const int i = menu_button_->indexOfSelectedItem() - 1;
            menu_button_->selectItemAtIndex(i < 0 ? menu_button_->numberOfItems() - 1 : i);
        }
    } else if (NSPointInRect(p, right_rect_)) {
        mouse_is_down_in_right_ = true;
        if (menu_button_) {
            const int i = menu_button_->indexOfSelectedItem() + 1;
            menu_button_->selectItemAtIndex(i >= menu_button_->numberOfItems() ? 0 : i);
        }
    } else if (menu_button_) {
        // The platform's menu opens and this returns at once (no loop of
        // its own: a host's loop keeps running while it is open); the
        // callback goes when it closes, whether or not the choice changed.
        std::weak_ptr<bool> alive = alive_;
        if (menu_button_->performClickWithFrame(frame(), superview(), [this, alive](bool) {
                if (alive.expired())
                    return;
                NSPerformSelector(callback_host_, callback_selector_, this);
                gesture_.end(this);
                setNeedsDisplay(true);
            })) {
            setNeedsDisplay(true);
            return;
        }
    }
    if (menu_button_) {
        NSPerformSelector(callback_host_, callback_selector_, this);
        gesture_.end(this);
    }
    setNeedsDisplay(true);
}

void FN_Pelorin_Menu_View::mouseUp(const NSEvent&) {
    mouse_is_down_in_left_ = false;
    mouse_is_down_in_right_ = false;
    setNeedsDisplay(true);
}

void FN_Pelorin_Menu_View::do_body_panel(CGContextRef port) {
    fn_kit::do_body_panel(port, get_RGB_color_space(), control_rect_);
}

void FN_Pelorin_Menu_View::do_left_end_cap(CGContextRef port) {
    do_left_radial_end_cap(port, get_RGB_color_space(), left_rect_,
                           mouse_is_down_in_left_ ? kMenuCapsPressed : kMenuCapsIdle);
}

void FN_Pelorin_Menu_View::do_right_end_cap(CGContextRef port) {
    do_right_radial_end_cap(port, get_RGB_color_space(), right_rect_,
                            mouse_is_down_in_right_ ? kMenuCapsPressed : kMenuCapsIdle);
}

void FN_Pelorin_Menu_View::do_shine(CGContextRef port) {
    fn_kit::do_shine(port, get_RGB_color_space(), _body_rect, kShineBand);
}

namespace {

// Two vertical lines through the strip's height, one colour and width.
void separators(CGContextRef c, CGFloat x1, CGFloat x2, CGFloat y, CGFloat h, CGFloat white) {
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, x1, y);
    CGContextAddLineToPoint(c, x1, y + h);
    CGContextMoveToPoint(c, x2, y);
    CGContextAddLineToPoint(c, x2, y + h);
    CGContextSetLineWidth(c, 0.5);
    CGContextSetRGBStrokeColor(c, white, white, white, 0.25);
    CGContextStrokePath(c);
}

} // namespace

void FN_Pelorin_Menu_View::drawRect(CGRect) {
    NSGraphicsContext* graphics = NSGraphicsContext::currentContext();
    if (!graphics)
        return;
    CGContextRef port = graphics->graphicsPort();
    do_body_panel(port);
    do_left_end_cap(port);
    do_right_end_cap(port);
    // Engraved separators at the inner edges of the caps: dark, then light.
    const CGRect l = left_rect_, r = right_rect_;
    CGContextSaveGState(port);
    separators(port, l.origin.x + l.size.width + 0.5, r.origin.x - 0.5, l.origin.y, l.size.height,
               0);
    separators(port, l.origin.x + l.size.width + 1.0, r.origin.x - 1.0, l.origin.y, l.size.height,
               1);
    CGContextRestoreGState(port);
    if (menu_button_)
        NSStringDrawInRect(menu_button_->titleOfSelectedItem(), control_rect_,
                           title_string_attributes_);
    do_shine(port);
}
