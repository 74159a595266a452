// Root of the editor's object classes: layout loading creates objects of this
// family by class name, connects their outlets and sends awakeFromNib.
// Callbacks are a selector (a member function taking the sender) and a
// target, sent with NSPerformSelector.
#pragma once

class NSObject {
  public:
    NSObject() = default;
    virtual ~NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    // Sent by the layout loader to every object it built, after all outlets
    // are connected. Main thread.
    virtual void awakeFromNib() {}
};

using NSSelector = void (NSObject::*)(NSObject* sender);

// The selector of a member function of an NSObject subclass, e.g.
// NSSel(&FNPelorinView::knob_callback).
template <class T> NSSelector NSSel(void (T::*method)(NSObject*)) {
    return static_cast<NSSelector>(method);
}

// Sends the selector to target with sender as its argument; nothing happens
// when either is missing. Main thread.
inline void NSPerformSelector(NSObject* target, NSSelector selector, NSObject* sender) {
    if (target && selector)
        (target->*selector)(sender);
}
