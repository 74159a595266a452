#include "platform/AppKit/NSColorPanel.h"
#include "platform/AppKit/NSColorWell.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSWindowServer.h"

#include <algorithm>

namespace {

constexpr CGFloat kMargin = 10;
constexpr CGFloat kBarHeight = 16;

class PanelView : public NSView {
  public:
    PanelView(CGRect frame, NSColorPanel& panel) : NSView(frame), panel_(panel) {}

    void mouseDown(const NSEvent& e) override {
        const CGPoint p = convertPointFromView(e.locationInWindow(), nullptr);
        bar_ = -1;
        for (int c = 0; c < 3; ++c)
            if (CGRectContainsPoint(NSColorPanel::barRect(c), p))
                bar_ = c;
        apply(p);
    }
    void mouseDragged(const NSEvent& e) override {
        apply(convertPointFromView(e.locationInWindow(), nullptr));
    }
    void mouseUp(const NSEvent&) override { bar_ = -1; }

    void drawRect(CGRect) override {
        CGContextRef c = NSGraphicsContext::currentContext()->graphicsPort();
        const NSColor col = panel_.color();
        CGContextSetRGBFillColor(c, col.redComponent(), col.greenComponent(), col.blueComponent(),
                                 1);
        CGContextFillRect(c, CGRectMake(kMargin, kMargin + 3 * (kBarHeight + 6),
                                        NSColorPanel::kWidth - 2 * kMargin, 24));
        const CGFloat values[3] = {col.redComponent(), col.greenComponent(), col.blueComponent()};
        for (int k = 0; k < 3; ++k) {
            const CGRect bar = NSColorPanel::barRect(k);
            // The bar runs from black to the full component.
            for (int i = 0; i < 32; ++i) {
                const CGFloat v = (i + 0.5) / 32;
                CGContextSetRGBFillColor(c, k == 0 ? v : 0, k == 1 ? v : 0, k == 2 ? v : 0, 1);
                CGContextFillRect(c,
                                  CGRectMake(bar.origin.x + bar.size.width * i / 32, bar.origin.y,
                                             bar.size.width / 32 + 0.5, bar.size.height));
            }
            const CGFloat x = bar.origin.x + bar.size.width * values[k];
            CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
            CGContextSetLineWidth(c, 2);
            CGContextStrokeRect(c, CGRectMake(x - 2, bar.origin.y - 1, 4, bar.size.height + 2));
        }
    }

  private:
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
    setContentView(std::make_unique<PanelView>(CGRectMake(0, 0, kWidth, kHeight), *this));
    setLevel(CGWindowLevelForKey(kCGFloatingWindowLevelKey));
}

NSColorPanel::~NSColorPanel() {
    if (well_)
        well_->setPanel(nullptr);
}

CGRect NSColorPanel::barRect(int component) {
    const int row = 2 - std::clamp(component, 0, 2); // red on top
    return CGRectMake(kMargin, kMargin + row * (kBarHeight + 6), kWidth - 2 * kMargin, kBarHeight);
}

void NSColorPanel::setColor(const NSColor& color) {
    color_ = color;
    if (contentView())
        contentView()->setNeedsDisplay(true);
}

void NSColorPanel::attachWell(NSColorWell* well) {
    if (well_ && well_ != well)
        well_->setPanel(nullptr);
    well_ = well;
    if (well) {
        well->setPanel(this);
        setColor(well->color());
    }
    makeKeyAndOrderFront(nullptr);
}

void NSColorPanel::detachWell(NSColorWell* well) {
    if (well_ == well && well) {
        well->setPanel(nullptr);
        well_ = nullptr;
    }
}

void NSColorPanel::userSetComponent(int component, CGFloat value) {
    CGFloat rgb[3] = {color_.redComponent(), color_.greenComponent(), color_.blueComponent()};
    rgb[std::clamp(component, 0, 2)] = value;
    setColor(NSColor::colorWithDeviceRed(rgb[0], rgb[1], rgb[2], color_.alphaComponent()));
    if (well_)
        well_->takeColorFrom(color_);
}
