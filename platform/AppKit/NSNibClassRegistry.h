// The classes a layout file may name: how to make each one from its frame
// (initWithFrame:), which outlets it has (fields that point at other
// objects) and which plain properties it takes. Subclasses inherit their
// superclass's outlets and properties. A registry is a plain value; each
// editor builds its own. Main thread.
#pragma once

#include "platform/AppKit/NSObject.h"
#include "platform/CoreGraphics/CGGeometry.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class NSView;

// A property value of a layout file: true/false, a number, a string or a
// list of numbers.
using NSNibValue = std::variant<bool, double, std::string, std::vector<double>>;

class NSNibClassRegistry {
  public:
    using Factory = std::function<std::unique_ptr<NSObject>(CGRect frame)>;
    // Whether the target may be stored in the outlet of self.
    using OutletCheck = std::function<bool(NSObject* self, NSObject* target)>;
    using OutletSet = std::function<void(NSObject* self, NSObject* target)>;
    // Applies a value; false with a reason when the value does not fit.
    using PropertySet =
        std::function<bool(NSObject* self, const NSNibValue& value, std::string* why)>;

    // Knows from the start: NSView ("hidden"), NSBox ("title",
    // "titlePosition"), NSTextField ("stringValue", "editable",
    // "drawsBackground", "fontSize", "alignment": left/center/right,
    // "fractionDigits": gives it a number formatter), NSPopUpButton and
    // NSColorWell.
    NSNibClassRegistry();

    void registerClass(const std::string& name, const std::string& superclass, Factory factory);
    // T is made with T(frame).
    template <class T> void registerClass(const std::string& name, const std::string& superclass) {
        registerClass(name, superclass, [](CGRect frame) -> std::unique_ptr<NSObject> {
            return std::make_unique<T>(frame);
        });
    }

    void registerOutlet(const std::string& className, const std::string& outlet, OutletCheck check,
                        OutletSet set);
    // An outlet that is a field `Target* Owner::*`; it takes objects of
    // class Target (or derived from it).
    template <class Owner, class Target>
    void registerOutlet(const std::string& className, const std::string& outlet,
                        Target* Owner::*field) {
        registerOutlet(
            className, outlet,
            [](NSObject* self, NSObject* target) {
                return dynamic_cast<Owner*>(self) != nullptr &&
                       (target == nullptr || dynamic_cast<Target*>(target) != nullptr);
            },
            [field](NSObject* self, NSObject* target) {
                dynamic_cast<Owner*>(self)->*field = dynamic_cast<Target*>(target);
            });
    }

    void registerProperty(const std::string& className, const std::string& property,
                          PropertySet set);

    // An action a control of the layout may send to an object of the class
    // ("target": id, "action": name in the control's entry).
    void registerAction(const std::string& className, const std::string& action,
                        NSSelector selector);
    // Looked up along the superclass chain; null when none.
    NSSelector actionSelector(const std::string& className, const std::string& action) const;

    bool hasClass(const std::string& name) const { return classes_.count(name) != 0; }
    // Null for an unknown class.
    std::unique_ptr<NSObject> make(const std::string& className, CGRect frame) const;
    // Looked up along the superclass chain; null when none.
    const OutletCheck* outletCheck(const std::string& className, const std::string& outlet) const;
    const OutletSet* outletSet(const std::string& className, const std::string& outlet) const;
    const PropertySet* property(const std::string& className, const std::string& name) const;

  private:
    struct Class {
        std::string superclass;
        Factory factory;
        std::map<std::string, std::pair<OutletCheck, OutletSet>> outlets;
        std::map<std::string, PropertySet> properties;
        std::map<std::string, NSSelector> actions;
    };
    const Class* find(const std::string& name) const;
    std::map<std::string, Class> classes_;
};
