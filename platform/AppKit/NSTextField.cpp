#include "platform/AppKit/NSTextField.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"
#include "platform/AppKit/NSWindow.h"

#include <cstdio>
#include <cstdlib>

void NSTextField::setStringValue(const std::string& text) {
    text_ = text;
    setNeedsDisplay(true);
}

float NSTextField::floatValue() const {
    float v = 0;
    if (formatter_) {
        // A formatter reads without its range: the value is what the text says.
        NSNumberFormatter plain;
        if (plain.getObjectValue(&v, text_, nullptr))
            return v;
        return 0;
    }
    return std::strtof(text_.c_str(), nullptr);
}

void NSTextField::setFloatValue(float value) {
    if (formatter_) {
        setStringValue(formatter_->stringFromNumber(value));
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    setStringValue(text);
}

void NSTextField::setFormatter(std::unique_ptr<NSNumberFormatter> formatter) {
    formatter_ = std::move(formatter);
}

void NSTextField::setFont(const NSFont& font) {
    font_ = font;
    setNeedsDisplay(true);
}
void NSTextField::setTextColor(const NSColor& color) {
    text_color_ = color;
    setNeedsDisplay(true);
}
void NSTextField::setBackgroundColor(const NSColor& color) {
    background_ = color;
    setNeedsDisplay(true);
}
void NSTextField::setDrawsBackground(bool draws) {
    draws_background_ = draws;
    setNeedsDisplay(true);
}
void NSTextField::setAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay(true);
}

void NSTextField::mouseDown(const NSEvent& event) {
    if (!editable_) {
        NSControl::mouseDown(event);
        return;
    }
    if (NSWindow* w = window())
        w->makeFirstResponder(this);
}

void NSTextField::keyDown(const NSEvent& event) {
    if (!editable_) {
        NSControl::keyDown(event);
        return;
    }
    for (char ch : event.characters()) {
        if (ch == '\r' || ch == '\n') {
            if (formatter_) {
                float v = 0;
                if (!formatter_->getObjectValue(&v, text_, nullptr))
                    continue; // refused: the entry stays open
            }
            sendAction();
            return; // the action may close the field's window
        }
        if (ch == '\b' || ch == 0x7f) {
            if (!text_.empty())
                text_.pop_back();
        } else if (static_cast<unsigned char>(ch) >= 0x20) {
            text_.push_back(ch);
        }
    }
    setNeedsDisplay(true);
}

void NSTextField::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    const CGRect b = bounds();
    if (draws_background_) {
        background_.setFill();
        CGContextFillRect(g->graphicsPort(), b);
    }
    NSStringAttributes attrs;
    attrs.setObject(font_, NSFontAttributeName);
    attrs.setObject(text_color_, NSForegroundColorAttributeName);
    NSParagraphStyle style;
    style.setAlignment(alignment_);
    attrs.setObject(style, NSParagraphStyleAttributeName);
    // One line, centred vertically.
    const CGFloat line = font_.lineHeight();
    const CGFloat top = b.origin.y + (b.size.height + line) / 2;
    NSStringDrawInRect(text_, CGRectMake(b.origin.x + 2, top - line, b.size.width - 4, line),
                       attrs);
}
