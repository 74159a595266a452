// The editor's drawn choice control: an end-capped strip with wide caps.
// The middle shows the title of the selected item; a click in the left cap
// steps to the previous item, one in the right cap to the next (both wrap),
// and a click in the middle opens the whole list as a pop-up menu. The items
// and the selection live in a hidden pop-up button; the view draws and
// drives it and calls back after every click that may have changed the
// selection. Main thread.
#pragma once

#include "editor/widgets/FN_Pelorin_Gesture_Hooks.h"
#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSStringAttributes.h"
#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGColorSpace.h"
#include "platform/CoreGraphics/CGContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FN_Pelorin_Menu_View : public NSView {
  public:
    // initWithFrame: the strip's layout from the bounds, caps 15 wide, black
    // title in the system font of 9 points; both caps idle.
    explicit FN_Pelorin_Menu_View(CGRect frame);

    // The hidden button holding the items; a null one is ignored. The button
    // is not owned (it lives in the view tree of the layout).
    void set_menu_button(NSPopUpButton* button);
    NSPopUpButton* menu_button() const { return menu_button_; }
    // set_callback:onObject: sent with the view as argument after every click
    // that may have changed the selection; when either is missing nothing
    // changes.
    void set_callback(NSSelector selector, NSObject* target);
    // Begin and end of a user gesture: each click that steps or opens the
    // list, around its callback.
    void set_gesture_callbacks(NSSelector began, NSSelector ended, NSObject* target);
    // The title's colour; a null colour is ignored.
    void set_colors_for_line(const NSColor* color);

    // The button's selected index, or −1 without a button.
    std::int32_t indexOfSelectedItem() const;
    // The button's item count, or 0 without a button.
    std::uint32_t numberOfItems() const;
    // Selects the item (no callback) and asks for a redisplay.
    void select_index(unsigned index);
    // Passed on to the button when there is one; no redisplay.
    void insert_item(const std::string& title, unsigned index);
    void append_item(const std::string& title);
    void remove_all_items();

    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    void drawRect(CGRect dirtyRect) override;
    // Items a layout gave the view ("items", "selected") go into the button
    // once the outlets are connected.
    void awakeFromNib() override;

    static CGColorSpaceRef get_RGB_color_space();
    void do_body_panel(CGContextRef port);
    void do_left_end_cap(CGContextRef port);
    void do_right_end_cap(CGContextRef port);
    void do_shine(CGContextRef port);

    bool mouse_is_down_in_left() const { return mouse_is_down_in_left_; }
    bool mouse_is_down_in_right() const { return mouse_is_down_in_right_; }
    CGRect body_rect() const { return _body_rect; }
    CGRect control_rect() const { return control_rect_; }
    CGRect left_rect() const { return left_rect_; }
    CGRect right_rect() const { return right_rect_; }
    const NSColor& line_color() const { return line_color_; }
    const NSStringAttributes& title_string_attributes() const { return title_string_attributes_; }

    // The layout file's items and selection, applied by awakeFromNib.
    void set_layout_items(std::vector<std::string> items, int selected);
    void set_layout_selection(int selected) { layout_selected_ = selected; }

  private:
    bool mouse_is_down_in_left_ = false;
    bool mouse_is_down_in_right_ = false;
    NSPopUpButton* menu_button_ = nullptr;
    CGRect _body_rect;
    CGRect control_rect_;
    CGRect left_rect_, right_rect_;
    NSColor line_color_;
    NSSelector callback_selector_ = nullptr;
    NSObject* callback_host_ = nullptr; // not owned: the host owns the view
    NSStringAttributes title_string_attributes_;
    FN_Pelorin_Gesture_Hooks gesture_;
    std::vector<std::string> layout_items_;
    int layout_selected_ = 0;
    // Lives as long as the view: the completion of an open menu checks it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
