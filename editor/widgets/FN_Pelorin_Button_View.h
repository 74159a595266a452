// A strip with one line of centred text in the title-bar font at 12 pt
// (blue until told otherwise) that sends its action at once on every press:
// the editor's title bar. It has no pressed look and waits for no release.
// Main thread.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSStringAttributes.h"
#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGColorSpace.h"

#include <string>

class FN_Pelorin_Button_View : public NSView {
  public:
    // initWithFrame: text "---", blue, the strip layout from the bounds.
    explicit FN_Pelorin_Button_View(CGRect frame);

    void set_description(const std::string& description);
    const std::string& description() const { return _description; }
    // A null colour leaves the text's colour; the view is redrawn either way.
    void set_colors_for_info(const NSColor* color);

    // The action, sent with the button as argument; set only when both
    // selector and target are given (the target is not owned).
    void set_callback(NSSelector selector, NSObject* target);

    void mouseDown(const NSEvent& event) override;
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
    NSSelector _callback_selector = nullptr;
    NSObject* _callback_host = nullptr;
};
