/*
 * Edits one line of UTF-8 text held in text_, with the selection kept as two byte offsets, anchor_
 * and caret_. Mouse events turn an x into an offset through positionForX, and keys move the
 * offsets or replace the bytes between them. Drawing turns offsets back into x through
 * xForPosition, using the same attributes as the text itself. Edits by key reach the delegate
 * through changed, while setStringValue does not notify it. Both offsets must stay within the text
 * and on character boundaries, since stepping, replacing and measuring rely on that.
 */
#include "platform/AppKit/NSTextField.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"
#include "platform/AppKit/NSWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The lead byte tells the length and later bytes carry six bits each. 0xE9 becomes C3 A9, and the
// delete key 0xF728 becomes EF 9C A8.
std::string NSStringFromCharacter(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return s;
}

namespace {

// In UTF-8, bytes of the form 10xxxxxx never start a character, so a position on one lies inside a
// character.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Decodes the character at i of s (malformed bytes count as themselves);
// *length gets its byte count.
char32_t decode(const std::string& s, std::size_t i, std::size_t* length) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 1;
    // A sequence cut off by the end of the text counts as a single byte, which also keeps the
    // loops below inside the string. The caller must pass i below the size.
    if (i + n > s.size())
        n = 1;
    for (std::size_t k = 1; k < n; ++k)
        if (!is_continuation(s[i + k]))
            n = 1;
    *length = n;
    if (n == 1)
        return b;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

constexpr CGFloat kInset = 2; // between the bounds and the text

} // namespace

void NSTextField::setStringValue(const std::string& text) {
    text_ = text;
    // Old offsets could lie beyond the new text, so both ends move to its end, which also clears
    // the selection.
    anchor_ = caret_ = text_.size();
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
    // strtof reads as far as the number goes: "12 px" gives 12, and text without a leading number
    // gives 0.
    return std::strtof(text_.c_str(), nullptr);
}

void NSTextField::setFloatValue(float value) {
    if (formatter_) {
        setStringValue(formatter_->stringFromNumber(value));
        return;
    }
    char text[64];
    // %g keeps six significant digits, so 0.1f shows as 0.1 and not as the longer digits of its
    // double value.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    setStringValue(text);
}

void NSTextField::setFormatter(std::unique_ptr<NSNumberFormatter> formatter) {
    // The field takes ownership, and null removes the formatter. Text already shown is not
    // reformatted.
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

NSRange NSTextField::selectedRange() const {
    // A selection made leftwards has the caret before the anchor: anchor 5 and caret 2 give
    // location 2, length 3.
    const std::size_t lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
    return NSRange{lo, hi - lo};
}

void NSTextField::setSelectedRange(NSRange range) {
    // Positions inside a character move back to its first byte; with "é" (two bytes), 1 becomes 0.
    auto limit = [this](std::size_t p) {
        p = std::min(p, text_.size());
        while (p > 0 && p < text_.size() && is_continuation(text_[p]))
            --p;
        return p;
    };
    const std::size_t start = limit(range.location);
    // A length beyond the text is handled apart because start + length could wrap around for a
    // huge value and end up before the start.
    const std::size_t end =
        range.length > text_.size() ? limit(text_.size()) : limit(start + range.length);
    anchor_ = start;
    caret_ = std::max(start, end);
    setNeedsDisplay(true);
}

void NSTextField::selectText(NSObject*) {
    // A field outside a window can still have its text selected; in a window, a refused focus
    // change leaves the selection alone.
    if (NSWindow* w = window())
        if (w->firstResponder() != this && !w->makeFirstResponder(this))
            return;
    setSelectedRange(NSRange{0, text_.size()});
}

bool NSTextField::isEditing() const {
    NSWindow* w = window();
    return w && w->firstResponder() == this;
}

bool NSTextField::becomeFirstResponder() {
    anchor_ = 0;
    caret_ = text_.size();
    // The flag tells the next press to keep this selection instead of placing the insertion point.
    // A press, a key or losing focus clears it.
    just_focused_ = true;
    setNeedsDisplay(true);
    return true;
}

bool NSTextField::resignFirstResponder() {
    just_focused_ = false;
    setNeedsDisplay(true);
    return true;
}

std::size_t NSTextField::previous(std::size_t p) const {
    if (p == 0)
        return 0;
    --p;
    while (p > 0 && is_continuation(text_[p]))
        --p;
    return p;
}

std::size_t NSTextField::next(std::size_t p) const {
    if (p >= text_.size())
        return text_.size();
    std::size_t n = 1;
    // Going through decode makes a malformed byte a step of its own, so the walk moves forward by
    // at least one byte and cannot stall.
    decode(text_, p, &n);
    return p + n;
}

void NSTextField::move_to(std::size_t p, bool extend) {
    // Keeping the anchor is what extends a selection. The position is not checked here and no
    // redraw is requested; both are left to the caller.
    caret_ = p;
    if (!extend)
        anchor_ = p;
}

void NSTextField::replace_selection(const std::string& with) {
    const NSRange r = selectedRange();
    text_.replace(r.location, r.length, with);
    // Both ends land after the inserted bytes, so the next typed character follows on. Telling the
    // delegate is left to the caller, which can then report several edits at once.
    anchor_ = caret_ = r.location + with.size();
}

void NSTextField::changed() {
    setNeedsDisplay(true);
    if (delegate_)
        delegate_->controlTextDidChange(this);
}

void NSTextField::mouseDown(const NSEvent& event) {
    if (!editable_) {
        NSControl::mouseDown(event);
        return;
    }
    NSWindow* w = window();
    if (!w)
        return;
    // This must be read before makeFirstResponder, which would make it true in any case and lose
    // the difference between a focusing press and a later one.
    const bool was_editing = w->firstResponder() == this;
    if (!was_editing && !w->makeFirstResponder(this))
        return;
    // The press that starts the editing keeps the whole text selected.
    if (event.clickCount() >= 2) {
        setSelectedRange(NSRange{0, text_.size()});
        return;
    }
    // just_focused_ also covers a field focused by code before the press: that first press keeps
    // the full selection, and the next one places the insertion point.
    if (!was_editing || just_focused_) {
        just_focused_ = false;
        return;
    }
    const CGPoint p = convertPointFromView(event.locationInWindow(), nullptr);
    move_to(positionForX(p.x), (event.modifierFlags() & NSEventModifierFlagShift) != 0);
    setNeedsDisplay(true);
}

void NSTextField::mouseDragged(const NSEvent& event) {
    if (!editable_ || !isEditing()) {
        NSControl::mouseDragged(event);
        return;
    }
    const CGPoint p = convertPointFromView(event.locationInWindow(), nullptr);
    move_to(positionForX(p.x), true);
    setNeedsDisplay(true);
}

void NSTextField::keyDown(const NSEvent& event) {
    if (!editable_) {
        NSControl::keyDown(event);
        return;
    }
    just_focused_ = false;
    const bool shift = (event.modifierFlags() & NSEventModifierFlagShift) != 0;
    const bool command =
        (event.modifierFlags() & (NSEventModifierFlagControl | NSEventModifierFlagCommand)) != 0;
    const std::string& chars = event.characters();
    bool text_changed = false;
    // One event may carry several characters. Edits are gathered in text_changed and reported once
    // after the loop, or before an action or cancel so that the delegate hears of the new text
    // first.
    for (std::size_t i = 0; i < chars.size();) {
        std::size_t n = 1;
        const char32_t c = decode(chars, i, &n);
        i += n;
        if (c == '\r' || c == '\n' || c == 0x03) {
            if (formatter_) {
                float v = 0;
                std::string why;
                // The formatter serves only as a check here: the parsed value is dropped and the
                // text stays as typed.
                if (!formatter_->getObjectValue(&v, text_, &why)) {
                    if (delegate_)
                        delegate_->control(this, text_, why);
                    continue; // refused: the entry stays open
                }
            }
            if (text_changed)
                changed();
            sendAction();
            return; // the action may close the field's window
        }
        if (c == 0x1B) {
            if (text_changed)
                changed();
            cancelOperation(this);
            return; // the cancel may close the field's window
        }
        if (command && (c == 'a' || c == 'A' || c == 0x01)) {
            setSelectedRange(NSRange{0, text_.size()});
            continue;
        }
        if (command)
            continue; // other shortcuts type nothing
        const NSRange sel = selectedRange();
        switch (c) {
        case '\b':
        case 0x7F:
            // With nothing selected, the anchor steps back over one whole character, so the same
            // replacement removes it. Delete does likewise in the other direction.
            if (sel.length == 0)
                anchor_ = previous(caret_);
            replace_selection("");
            text_changed = true;
            break;
        case NSDeleteFunctionKey:
            if (sel.length == 0)
                anchor_ = next(caret_);
            replace_selection("");
            text_changed = true;
            break;
        case NSLeftArrowFunctionKey:
            // Without Shift, an arrow collapses a selection to its edge instead of stepping: for
            // location 2 and length 3, Left goes to 2 and Right to 5.
            move_to(shift || sel.length == 0 ? previous(caret_) : sel.location, shift);
            break;
        case NSRightArrowFunctionKey:
            move_to(shift || sel.length == 0 ? next(caret_) : sel.location + sel.length, shift);
            break;
        case NSUpArrowFunctionKey:
        case NSHomeFunctionKey:
            move_to(0, shift);
            break;
        case NSDownArrowFunctionKey:
        case NSEndFunctionKey:
            move_to(text_.size(), shift);
            break;
        default:
            // Control characters and unhandled keys from the private-use range insert nothing. i
            // has already moved past the character, so its original bytes start at i - n.
            if (c >= 0x20 && !(c >= 0xF700 && c <= 0xF8FF)) {
                replace_selection(chars.substr(i - n, n));
                text_changed = true;
            }
            break;
        }
    }
    setNeedsDisplay(true);
    if (text_changed)
        changed();
}

NSStringAttributes NSTextField::attributes() const {
    // Measuring and drawing both take their attributes from here, which keeps the selection band
    // and insertion point in line with the glyphs.
    NSStringAttributes attrs;
    attrs.setObject(font_, NSFontAttributeName);
    attrs.setObject(text_color_, NSForegroundColorAttributeName);
    NSParagraphStyle style;
    style.setAlignment(alignment_);
    attrs.setObject(style, NSParagraphStyleAttributeName);
    return attrs;
}

// One line, centred vertically.
CGRect NSTextField::text_rect() const {
    const CGRect b = bounds();
    const CGFloat line = font_.lineHeight();
    // For a height of 22 and a line of 14, top is 18 and the rect starts at 4, leaving 4 on either
    // side.
    const CGFloat top = b.origin.y + (b.size.height + line) / 2;
    return CGRectMake(b.origin.x + kInset, top - line, b.size.width - 2 * kInset, line);
}

CGFloat NSTextField::xForPosition(std::size_t position) const {
    const CGRect r = text_rect();
    const NSStringAttributes attrs = attributes();
    const CGFloat whole = NSStringSizeWithAttributes(text_, attrs).width;
    CGFloat start = r.origin.x;
    // These offsets must match the alignment in NSStringLayoutInRect. With a rect at 2 that is 96
    // wide and centred text 40 wide, the text starts at 2 + 28 = 30.
    if (alignment_ == NSTextAlignmentCenter)
        start += (r.size.width - whole) / 2;
    else if (alignment_ == NSTextAlignmentRight)
        start += r.size.width - whole;
    position = std::min(position, text_.size());
    return start + NSStringSizeWithAttributes(text_.substr(0, position), attrs).width;
}

std::size_t NSTextField::positionForX(CGFloat x) const {
    std::size_t best = 0;
    CGFloat best_distance = 1e300;
    // Walking with next tries character boundaries only, and the end test comes last so that the
    // position after the text counts too. For boundaries at x 2, 8 and 14, x = 10 picks the
    // second; a tie keeps the earlier one. An empty text gives 0.
    for (std::size_t p = 0;; p = next(p)) {
        const CGFloat d = std::abs(xForPosition(p) - x);
        if (d < best_distance) {
            best_distance = d;
            best = p;
        }
        if (p >= text_.size())
            break;
    }
    return best;
}

void NSTextField::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    CGContextRef c = g->graphicsPort();
    const CGRect b = bounds();
    if (draws_background_) {
        background_.setFill();
        CGContextFillRect(c, b);
    }
    const CGRect r = text_rect();
    // isEditing is false without a window, so it must be tested before window() is used. In a
    // window that is not key, neither selection nor insertion point shows.
    const bool editing = isEditing() && window()->isKeyWindow();
    const NSRange sel = selectedRange();
    if (editing && sel.length > 0) {
        // The selection: a light band behind its characters.
        const CGFloat x0 = xForPosition(sel.location), x1 = xForPosition(sel.location + sel.length);
        CGContextSaveGState(c);
        CGContextSetRGBFillColor(c, 0.55, 0.7, 1.0, 0.6);
        CGContextFillRect(c, CGRectMake(x0, r.origin.y, x1 - x0, r.size.height));
        CGContextRestoreGState(c);
    }
    // The text comes after the background and the selection band, which would otherwise cover it.
    NSStringDrawInRect(text_, r, attributes());
    if (editing && sel.length == 0) {
        // The insertion point: a one-point bar in the text colour.
        const CGFloat x = xForPosition(caret_);
        CGContextSaveGState(c);
        text_color_.setFill();
        CGContextFillRect(c, CGRectMake(x, r.origin.y, 1, r.size.height));
        CGContextRestoreGState(c);
    }
}
