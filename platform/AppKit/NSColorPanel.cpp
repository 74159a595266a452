#include "platform/AppKit/NSColorPanel.h"
#include "platform/AppKit/NSColorWell.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringAttributes.h"
#include "platform/AppKit/NSStringDrawing.h"
#include "platform/AppKit/NSTextField.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSWindowServer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

constexpr CGFloat kMargin = 10;
constexpr CGFloat kBarHeight = 16;
constexpr CGFloat kBarStep = kBarHeight + 6;
constexpr CGFloat kLabelWidth = 16;

// Bars from the top, below the swatch.
constexpr int kOrder[NSColorPanel::kComponentCount] = {
    NSColorPanel::kHue,   NSColorPanel::kSaturation, NSColorPanel::kValue, NSColorPanel::kRed,
    NSColorPanel::kGreen, NSColorPanel::kBlue,       NSColorPanel::kAlpha};
const char* const kLabels[NSColorPanel::kComponentCount] = {"R", "G", "B", "A", "H", "S", "V"};

struct RGB {
    CGFloat r, g, b;
};

RGB rgb_of_hsv(CGFloat h, CGFloat s, CGFloat v) {
    const CGFloat h6 = (h >= 1 ? 0 : h) * 6;
    const int sector = static_cast<int>(std::floor(h6));
    const CGFloat f = h6 - sector;
    const CGFloat p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
    case 0:
        return {v, t, p};
    case 1:
        return {q, v, p};
    case 2:
        return {p, v, t};
    case 3:
        return {p, q, v};
    case 4:
        return {t, p, v};
    default:
        return {v, p, q};
    }
}

// Hue, saturation and value of an RGB colour; hue is -1 where undefined
// (grey), saturation -1 where undefined (black).
void hsv_of_rgb(CGFloat r, CGFloat g, CGFloat b, CGFloat* h, CGFloat* s, CGFloat* v) {
    const CGFloat max = std::max({r, g, b}), min = std::min({r, g, b});
    const CGFloat delta = max - min;
    *v = max;
    *s = max > 0 ? delta / max : -1;
    if (delta <= 0) {
        *h = -1;
        return;
    }
    CGFloat hue;
    if (max == r)
        hue = (g - b) / delta;
    else if (max == g)
        hue = 2 + (b - r) / delta;
    else
        hue = 4 + (r - g) / delta;
    hue /= 6;
    if (hue < 0)
        hue += 1;
    *h = hue;
}

int byte_of(CGFloat c) {
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

class PanelView : public NSView {
  public:
    PanelView(CGRect frame, NSColorPanel& panel) : NSView(frame), panel_(panel) {}

    void mouseDown(const NSEvent& e) override {
        const CGPoint p = convertPointFromView(e.locationInWindow(), nullptr);
        bar_ = -1;
        for (int c = 0; c < NSColorPanel::kComponentCount; ++c)
            if (CGRectContainsPoint(NSColorPanel::barRect(c), p))
                bar_ = c;
        apply(p);
    }
    void mouseDragged(const NSEvent& e) override {
        apply(convertPointFromView(e.locationInWindow(), nullptr));
    }
    void mouseUp(const NSEvent&) override { bar_ = -1; }

    // The hex entry's action.
    void hexEntered(NSObject* sender) {
        if (auto* field = dynamic_cast<NSTextField*>(sender))
            panel_.userEnteredHex(field->stringValue());
    }

    void drawRect(CGRect) override {
        CGContextRef c = NSGraphicsContext::currentContext()->graphicsPort();
        const NSColor col = panel_.color();
        const CGRect swatch = NSColorPanel::swatchRect();
        draw_checks(c, swatch);
        CGContextSetRGBFillColor(c, col.redComponent(), col.greenComponent(), col.blueComponent(),
                                 col.alphaComponent());
        CGContextFillRect(c, swatch);
        for (int k = 0; k < NSColorPanel::kComponentCount; ++k) {
            const CGRect bar = NSColorPanel::barRect(k);
            if (k == NSColorPanel::kAlpha)
                draw_checks(c, bar);
            for (int i = 0; i < 32; ++i) {
                const CGFloat v = (i + 0.5) / 32;
                const NSColor step = bar_color(k, v);
                CGContextSetRGBFillColor(c, step.redComponent(), step.greenComponent(),
                                         step.blueComponent(), step.alphaComponent());
                CGContextFillRect(c,
                                  CGRectMake(bar.origin.x + bar.size.width * i / 32, bar.origin.y,
                                             bar.size.width / 32 + 0.5, bar.size.height));
            }
            const CGFloat x = bar.origin.x + bar.size.width * panel_.component(k);
            CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
            CGContextSetLineWidth(c, 2);
            CGContextStrokeRect(c, CGRectMake(x - 2, bar.origin.y - 1, 4, bar.size.height + 2));
            CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
            CGContextSetLineWidth(c, 1);
            CGContextStrokeRect(c, CGRectMake(x - 3, bar.origin.y - 2, 6, bar.size.height + 4));
            draw_label(c, kLabels[k], CGPointMake(kMargin, bar.origin.y + 3));
        }
        draw_label(c, "#", CGPointMake(kMargin, NSColorPanel::hexFieldRect().origin.y + 5));
    }

  private:
    // The colour the bar of component k shows at position v.
    NSColor bar_color(int k, CGFloat v) const {
        const NSColor col = panel_.color();
        switch (k) {
        case NSColorPanel::kRed:
            return NSColor::colorWithDeviceRed(v, 0, 0, 1);
        case NSColorPanel::kGreen:
            return NSColor::colorWithDeviceRed(0, v, 0, 1);
        case NSColorPanel::kBlue:
            return NSColor::colorWithDeviceRed(0, 0, v, 1);
        case NSColorPanel::kAlpha:
            return NSColor::colorWithDeviceRed(col.redComponent(), col.greenComponent(),
                                               col.blueComponent(), v);
        case NSColorPanel::kHue: {
            const RGB rgb = rgb_of_hsv(v, 1, 1);
            return NSColor::colorWithDeviceRed(rgb.r, rgb.g, rgb.b, 1);
        }
        case NSColorPanel::kSaturation: {
            const RGB rgb =
                rgb_of_hsv(panel_.component(NSColorPanel::kHue), v,
                           std::max<CGFloat>(panel_.component(NSColorPanel::kValue), 0.25));
            return NSColor::colorWithDeviceRed(rgb.r, rgb.g, rgb.b, 1);
        }
        default: {
            const RGB rgb = rgb_of_hsv(panel_.component(NSColorPanel::kHue),
                                       panel_.component(NSColorPanel::kSaturation), v);
            return NSColor::colorWithDeviceRed(rgb.r, rgb.g, rgb.b, 1);
        }
        }
    }
    static void draw_checks(CGContextRef c, CGRect r) {
        const CGFloat side = 6;
        for (CGFloat y = r.origin.y; y < CGRectGetMaxY(r); y += side)
            for (CGFloat x = r.origin.x; x < CGRectGetMaxX(r); x += side) {
                const bool dark = (static_cast<int>((x - r.origin.x) / side) +
                                   static_cast<int>((y - r.origin.y) / side)) %
                                      2 ==
                                  0;
                CGContextSetRGBFillColor(c, dark ? 0.6 : 0.9, dark ? 0.6 : 0.9, dark ? 0.6 : 0.9,
                                         1);
                CGContextFillRect(c, CGRectMake(x, y, std::min(side, CGRectGetMaxX(r) - x),
                                                std::min(side, CGRectGetMaxY(r) - y)));
            }
    }
    static void draw_label(CGContextRef, const char* text, CGPoint at) {
        NSStringAttributes attributes;
        attributes.setObject(NSFont::systemFontOfSize(10), NSFontAttributeName);
        attributes.setObject(NSColor::colorWithDeviceWhite(0.1, 1), NSForegroundColorAttributeName);
        NSStringDrawInRect(text, CGRectMake(at.x, at.y - 3, kLabelWidth, 14), attributes);
    }
    void apply(CGPoint p) {
        if (bar_ < 0)
            return;
        const CGRect bar = NSColorPanel::barRect(bar_);
        const CGFloat v = std::clamp((p.x - bar.origin.x) / bar.size.width, 0.0, 1.0);
        panel_.userSetComponent(bar_, v);
    }
    NSColorPanel& panel_;
    int bar_ = -1;
};

} // namespace

NSColorPanel::NSColorPanel(NSWindowServer* server)
    : NSWindow(CGRectMake(100, 100, kWidth, kHeight),
               NSWindowStyleMaskTitled | NSWindowStyleMaskClosable, NSBackingStoreBuffered, false,
               server) {
    auto content = std::make_unique<PanelView>(CGRectMake(0, 0, kWidth, kHeight), *this);
    PanelView* view = content.get();
    auto field = std::make_unique<NSTextField>(hexFieldRect());
    field->setEditable(true);
    field->setTarget(view);
    field->setAction(NSSel(&PanelView::hexEntered));
    hex_field_ = static_cast<NSTextField*>(view->addSubview(std::move(field)));
    setContentView(std::move(content));
    setLevel(CGWindowLevelForKey(kCGFloatingWindowLevelKey));
    setTitle("Colours");
    show(color_, false);
}

NSColorPanel::~NSColorPanel() {
    if (well_)
        well_->setPanel(nullptr);
}

CGRect NSColorPanel::swatchRect() {
    return CGRectMake(kMargin, kHeight - kMargin - 24, kWidth - 2 * kMargin, 24);
}

CGRect NSColorPanel::barRect(int component) {
    const int c = std::clamp(component, 0, kComponentCount - 1);
    int row = 0;
    for (int i = 0; i < kComponentCount; ++i)
        if (kOrder[i] == c)
            row = i;
    const CGFloat top = swatchRect().origin.y - 8;
    return CGRectMake(kMargin + kLabelWidth, top - (row + 1) * kBarStep + 6,
                      kWidth - 2 * kMargin - kLabelWidth, kBarHeight);
}

CGRect NSColorPanel::hexFieldRect() {
    return CGRectMake(kMargin + kLabelWidth, kMargin, 110, 22);
}

void NSColorPanel::show(const NSColor& color, bool keep_hue) {
    color_ = color;
    CGFloat h = 0, s = 0, v = 0;
    hsv_of_rgb(color.redComponent(), color.greenComponent(), color.blueComponent(), &h, &s, &v);
    value_ = v;
    if (s >= 0)
        saturation_ = s;
    if (h >= 0 && !(keep_hue && s == 0))
        hue_ = h;
    if (hex_field_ && !hex_field_->isEditing())
        hex_field_->setStringValue(hexString());
    if (contentView())
        contentView()->setNeedsDisplay(true);
}

void NSColorPanel::setColor(const NSColor& color) {
    show(color, false);
}

void NSColorPanel::choose(const NSColor& color) {
    if (hex_field_)
        hex_field_->setStringValue(hexString());
    if (well_)
        well_->takeColorFrom(color_);
    (void)color;
}

void NSColorPanel::attachWell(NSColorWell* well) {
    if (well_ && well_ != well)
        well_->setPanel(nullptr);
    well_ = well;
    if (well) {
        well->setPanel(this);
        setColor(well->color());
        // A dialog of the well's window: beside it, never under it.
        if (NSWindow* owner = well->window(); owner && owner != this) {
            setOwnerWindow(owner);
            if (owner->level() > level())
                setLevel(owner->level());
            if (!isVisible())
                placeAtNextShowing();
        }
    }
    makeKeyAndOrderFront(nullptr);
}

void NSColorPanel::detachWell(NSColorWell* well) {
    if (well_ == well && well) {
        well->setPanel(nullptr);
        well_ = nullptr;
    }
}

CGFloat NSColorPanel::component(int c) const {
    switch (c) {
    case kRed:
        return color_.redComponent();
    case kGreen:
        return color_.greenComponent();
    case kBlue:
        return color_.blueComponent();
    case kAlpha:
        return color_.alphaComponent();
    case kHue:
        return hue_;
    case kSaturation:
        return saturation_;
    case kValue:
        return value_;
    default:
        return 0;
    }
}

void NSColorPanel::userSetComponent(int c, CGFloat value) {
    if (c < 0 || c >= kComponentCount || std::isnan(value))
        return;
    value = std::clamp(value, 0.0, 1.0);
    CGFloat rgba[4] = {color_.redComponent(), color_.greenComponent(), color_.blueComponent(),
                       color_.alphaComponent()};
    if (c <= kAlpha) {
        rgba[c] = value;
        show(NSColor::colorWithDeviceRed(rgba[0], rgba[1], rgba[2], rgba[3]), true);
    } else {
        CGFloat hsv[3] = {hue_, saturation_, value_};
        hsv[c - kHue] = value;
        const RGB rgb = rgb_of_hsv(hsv[0], hsv[1], hsv[2]);
        show(NSColor::colorWithDeviceRed(rgb.r, rgb.g, rgb.b, rgba[3]), true);
        // The chosen hue and saturation stay, also where the colour leaves
        // them undefined.
        hue_ = hsv[0];
        saturation_ = hsv[1];
    }
    choose(color_);
}

std::string NSColorPanel::hexString() const {
    char text[16];
    const int a = byte_of(color_.alphaComponent());
    if (a == 255)
        std::snprintf(text, sizeof text, "#%02X%02X%02X", byte_of(color_.redComponent()),
                      byte_of(color_.greenComponent()), byte_of(color_.blueComponent()));
    else
        std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", byte_of(color_.redComponent()),
                      byte_of(color_.greenComponent()), byte_of(color_.blueComponent()), a);
    return text;
}

std::optional<NSColor> NSColorPanel::colorFromHex(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (begin < end && text[begin] == '#')
        ++begin;
    const std::size_t n = end - begin;
    if (n != 6 && n != 8)
        return std::nullopt;
    int bytes[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < n; i += 2) {
        int byte = 0;
        for (std::size_t j = 0; j < 2; ++j) {
            const char ch =
                static_cast<char>(std::tolower(static_cast<unsigned char>(text[begin + i + j])));
            int digit;
            if (ch >= '0' && ch <= '9')
                digit = ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                digit = ch - 'a' + 10;
            else
                return std::nullopt;
            byte = byte * 16 + digit;
        }
        bytes[i / 2] = byte;
    }
    return NSColor::colorWithDeviceRed(bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0,
                                       bytes[3] / 255.0);
}

bool NSColorPanel::userEnteredHex(const std::string& text) {
    const std::optional<NSColor> color = colorFromHex(text);
    if (!color) {
        if (hex_field_)
            hex_field_->setStringValue(hexString());
        return false;
    }
    show(*color, false);
    choose(color_);
    return true;
}
