// A strip with one line of centred text (system font 9 pt, blue until told
// otherwise): the titles of the editor's groups and menus. It takes no
// presses; they pass on to its superview. Main thread.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSStringAttributes.h"
#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGColorSpace.h"

#include <string>

class FN_Pelorin_Label_View : public NSView {
  public:
    // initWithFrame: text "---", blue, the strip layout from the bounds.
    explicit FN_Pelorin_Label_View(CGRect frame);

    void set_description(const std::string& description);
    const std::string& description() const { return _description; }
    // A null colour leaves the text's colour; the view is redrawn either way.
    void set_colors_for_info(const NSColor* color);

    bool mouseDownCanMoveWindow() const override { return false; }
    void awakeFromNib() override;
    void drawRect(CGRect dirtyRect) override;

    CGRect body_rect() const { return _body_rect; }
    CGRect left_rect() const { return _left_rect; }
    CGRect right_rect() const { return _right_rect; }
    CGRect info_rect() const { return _info_rect; }
    const NSStringAttributes& info_string_attributes() const { return _info_string_attributes; }
    static CGColorSpaceRef get_RGB_color_space();

  private:
    CGRect _body_rect{}, _left_rect{}, _right_rect{};
    CGRect _info_rect{};
    NSColor _info_color;
    NSStringAttributes _info_string_attributes;
    std::string _description;
};
