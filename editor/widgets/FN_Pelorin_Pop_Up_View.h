// The content of the pop-up entry: a dark rounded panel holding the number
// field (from the layout, outlet _entry_field, action done_editing:). Values
// pass through the field in single precision. When the field's formatter
// refuses the text at Return the panel stays open and shows why under the
// field until the text changes; Escape in the field cancels the entry (the
// window gives up key status, which its opener takes as a cancel). One
// pop-up view is shared by every readout of an editor. Main thread.
#pragma once

#include "platform/AppKit/NSStringAttributes.h"
#include "platform/AppKit/NSTextField.h"
#include "platform/AppKit/NSView.h"

#include <string>

class FN_Pelorin_Pop_Up_View : public NSView, public NSTextFieldDelegate {
  public:
    // initWithFrame:
    explicit FN_Pelorin_Pop_Up_View(CGRect frame);

    // Shows the value in the field, rounded to single precision.
    void set_current_value(double value);
    // The field's value widened to double.
    double current_value() const;
    // The formatter's maximum then minimum; nothing without a formatter.
    void set_format_minimum(float minimum, float maximum);
    // Completion action and its target; both must be given (target not
    // owned: the opener outlives the open entry).
    void set_callback(NSSelector action, NSObject* target);
    // The field's action: sends the completion action with this view.
    void done_editing(NSObject* sender);

    // The field of the panel (the layout's outlet); null until connected.
    NSTextField* entry_field() const { return _entry_field; }
    void set_entry_field(NSTextField* field);
    // The reason the last entry was refused, shown whole under the field
    // (the panel, and the window it is the content of, widen to the
    // message's width and go back to their size when it goes); empty when
    // none is shown.
    const std::string& refusal_message() const { return _refusal; }
    // Where the message is drawn (view coordinates).
    CGRect refusal_rect() const;

    void drawRect(CGRect dirtyRect) override;
    void awakeFromNib() override;
    void cancelOperation(NSObject* sender) override;

    // The field's delegate: refusals are shown, a change of text hides them.
    bool control(NSControl* control, const std::string& string,
                 const std::string& errorDescription) override;
    void controlTextDidChange(NSTextField* field) override;

    // Outlet field, for the layout loader.
    NSTextField* _entry_field = nullptr; // a subview: owned by this view's tree

  private:
    NSSelector _callback_selector = nullptr;
    NSObject* _callback_host = nullptr; // not owned
    std::string _refusal;
    // Sets the message and fits the panel's width to it (empty: back to
    // the layout's width).
    void show_refusal(std::string message);
    CGFloat _layout_width = 0; // the width before a message widened it
};
