// An end-capped strip of the demo in one of the styles the kit draws: label,
// button, parameter readout (selected or not), menu (idle or pressed) and
// response graph. Drawn in the kit's order: body panel, caps, content, shine.
#pragma once

#include "editor/widgets/FN_Strip_Layout.h"
#include "platform/AppKit/NSStringAttributes.h"
#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGColorSpace.h"
#include "platform/CoreGraphics/CGContext.h"

#include <string>

class FN_Demo_Strip_View : public NSView {
  public:
    enum class Style { label, button, parameter, parameter_selected, menu, menu_pressed, response };

    explicit FN_Demo_Strip_View(CGRect frame);

    // Style names as layout files give them: "label", "button", "parameter",
    // "parameter_selected", "menu", "menu_pressed", "response". False for
    // another name (the style stays).
    bool set_style(const std::string& name);
    Style style() const { return style_; }
    void set_text(const std::string& text);
    void set_value(double value);
    const fn_kit::Strip_Layout& layout() const { return layout_; }

    void drawRect(CGRect dirtyRect) override;
    static CGColorSpaceRef get_RGB_color_space();

  private:
    void draw_caps(CGContextRef port);
    void draw_content();
    Style style_ = Style::label;
    fn_kit::Strip_Layout layout_;
    std::string text_ = "---";
    double value_ = 0;
};
