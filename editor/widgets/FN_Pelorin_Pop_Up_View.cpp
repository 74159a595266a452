#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "platform/AppKit/NSFontMetrics.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"
#include "platform/AppKit/NSWindow.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPanelOval = 20; // corner radius 10
constexpr double kMessageSize = 8;
constexpr CGFloat kMessageMargin = 5;

NSStringAttributes refusal_attributes() {
    return fn_kit::make_text_attributes(NSFont::systemFontOfSize(kMessageSize),
                                        NSColor::colorWithDeviceRed(1, 0.45, 0.4, 1));
}

std::string sentence(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

} // namespace

FN_Pelorin_Pop_Up_View::FN_Pelorin_Pop_Up_View(CGRect frame) : NSView(frame) {}

void FN_Pelorin_Pop_Up_View::set_entry_field(NSTextField* field) {
    if (_entry_field && _entry_field->delegate() == this)
        _entry_field->setDelegate(nullptr);
    _entry_field = field;
    if (!_entry_field)
        return;
    _entry_field->setDelegate(this);
    // The field's action is done_editing:; a layout that gives it none gets
    // that one, so that Return can complete the entry.
    if (!_entry_field->action()) {
        _entry_field->setTarget(this);
        _entry_field->setAction(NSSel(&FN_Pelorin_Pop_Up_View::done_editing));
    }
}

void FN_Pelorin_Pop_Up_View::awakeFromNib() {
    set_entry_field(_entry_field); // the loader stored the outlet directly
}

void FN_Pelorin_Pop_Up_View::show_refusal(std::string message) {
    _refusal = std::move(message);
    setNeedsDisplay(true);
    if (_layout_width <= 0)
        _layout_width = bounds().size.width;
    CGFloat width = _layout_width;
    if (!_refusal.empty()) {
        const CGFloat text =
            std::ceil(NSFontTextWidth(NSFont::systemFontOfSize(kMessageSize), _refusal.c_str()));
        width = std::max(width, text + 2 * kMessageMargin);
    }
    if (width == bounds().size.width)
        return;
    // The content view of the entry's window: the window widens (or goes
    // back), the view follows; else the view alone.
    if (NSWindow* w = window(); w && w->contentView() == this) {
        CGRect f = w->frame();
        f.size.width = width;
        w->setFrame(f, false);
    } else {
        setFrameSize(CGSize{width, frame().size.height});
    }
}

CGRect FN_Pelorin_Pop_Up_View::refusal_rect() const {
    const CGRect b = bounds();
    const CGFloat top =
        _entry_field ? _entry_field->frame().origin.y : b.origin.y + b.size.height / 2;
    const CGFloat height = std::max<CGFloat>(10, top - b.origin.y - 1);
    return CGRectMake(b.origin.x + kMessageMargin, b.origin.y + 1,
                      b.size.width - 2 * kMessageMargin, height);
}

void FN_Pelorin_Pop_Up_View::set_current_value(double value) {
    show_refusal({});
    if (_entry_field)
        _entry_field->setFloatValue(static_cast<float>(value));
}

double FN_Pelorin_Pop_Up_View::current_value() const {
    return _entry_field ? static_cast<double>(_entry_field->floatValue()) : 0.0;
}

void FN_Pelorin_Pop_Up_View::set_format_minimum(float minimum, float maximum) {
    if (!_entry_field)
        return;
    if (NSNumberFormatter* f = _entry_field->formatter()) {
        f->setMaximum(maximum);
        f->setMinimum(minimum);
    }
}

void FN_Pelorin_Pop_Up_View::set_callback(NSSelector action, NSObject* target) {
    if (!action || !target)
        return;
    _callback_selector = action;
    _callback_host = target;
}

void FN_Pelorin_Pop_Up_View::done_editing(NSObject*) {
    if (_callback_host)
        NSPerformSelector(_callback_host, _callback_selector, this);
}

void FN_Pelorin_Pop_Up_View::cancelOperation(NSObject*) {
    // Giving up key status is what closes the entry without a value: the
    // window the entry opened over takes it back.
    NSWindow* w = window();
    if (!w || !w->isKeyWindow())
        return;
    if (NSWindow* parent = w->parentWindow(); parent && parent->canBecomeKeyWindow())
        parent->makeKeyWindow();
    else
        w->orderOut(this);
}

bool FN_Pelorin_Pop_Up_View::control(NSControl*, const std::string&,
                                     const std::string& errorDescription) {
    std::string message = sentence(errorDescription.empty() ? "not accepted" : errorDescription);
    if (_entry_field && _entry_field->formatter()) {
        // Say what would be accepted.
        const NSNumberFormatter* f = _entry_field->formatter();
        if (f->minimum() && f->maximum())
            message += ": " + f->stringFromNumber(*f->minimum()) + " to " +
                       f->stringFromNumber(*f->maximum());
    }
    show_refusal(std::move(message));
    return false;
}

void FN_Pelorin_Pop_Up_View::controlTextDidChange(NSTextField*) {
    if (_refusal.empty())
        return;
    show_refusal({});
}

void FN_Pelorin_Pop_Up_View::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    CGContextRef port = g->graphicsPort();
    CGContextSetLineWidth(port, 1);
    CGContextBeginPath(port);
    fn_kit::add_rounded_rect_to_path(port, bounds(), kPanelOval, kPanelOval);
    CGContextSetRGBStrokeColor(port, 0, 0, 0, 1);
    CGContextSetRGBFillColor(port, 0, 0, 0, 0.66666);
    CGContextDrawPath(port, kCGPathFillStroke);
    if (!_refusal.empty()) // the reason of the last refusal, in the band under the field
        NSStringDrawInRect(_refusal, refusal_rect(), refusal_attributes());
}
