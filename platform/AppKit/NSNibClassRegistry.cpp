#include "platform/AppKit/NSNibClassRegistry.h"
#include "platform/AppKit/NSBox.h"
#include "platform/AppKit/NSColorWell.h"
#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSTextField.h"
#include "platform/AppKit/NSView.h"

NSNibClassRegistry::NSNibClassRegistry() {
    registerClass<NSView>("NSView", "");
    registerProperty("NSView", "hidden", [](NSObject* self, const NSNibValue& v, std::string* why) {
        const bool* b = std::get_if<bool>(&v);
        if (!b) {
            *why = "expects true or false";
            return false;
        }
        static_cast<NSView*>(self)->setHidden(*b);
        return true;
    });

    auto text = [](auto apply) {
        return [apply](NSObject* self, const NSNibValue& v, std::string* why) {
            const auto* s = std::get_if<std::string>(&v);
            if (!s) {
                *why = "expects a string";
                return false;
            }
            return apply(self, *s, why);
        };
    };
    auto number = [](auto apply) {
        return [apply](NSObject* self, const NSNibValue& v, std::string* why) {
            const auto* d = std::get_if<double>(&v);
            if (!d) {
                *why = "expects a number";
                return false;
            }
            return apply(self, *d, why);
        };
    };
    auto flag = [](auto apply) {
        return [apply](NSObject* self, const NSNibValue& v, std::string* why) {
            const auto* b = std::get_if<bool>(&v);
            if (!b) {
                *why = "expects true or false";
                return false;
            }
            apply(self, *b);
            return true;
        };
    };

    registerClass<NSBox>("NSBox", "NSView");
    registerProperty("NSBox", "title", text([](NSObject* o, const std::string& s, std::string*) {
                         static_cast<NSBox*>(o)->setTitle(s);
                         return true;
                     }));
    registerProperty("NSBox", "titlePosition", number([](NSObject* o, double d, std::string* why) {
                         if (d != 0 && d != 1 && d != 2) {
                             *why = "expects 0 (none), 1 (above the top) or 2 (at the top)";
                             return false;
                         }
                         static_cast<NSBox*>(o)->setTitlePosition(static_cast<NSTitlePosition>(d));
                         return true;
                     }));

    registerClass<NSControl>("NSControl", "NSView");
    registerClass<NSTextField>("NSTextField", "NSControl");
    registerProperty("NSTextField", "stringValue",
                     text([](NSObject* o, const std::string& s, std::string*) {
                         static_cast<NSTextField*>(o)->setStringValue(s);
                         return true;
                     }));
    registerProperty("NSTextField", "editable", flag([](NSObject* o, bool b) {
                         static_cast<NSTextField*>(o)->setEditable(b);
                     }));
    registerProperty("NSTextField", "drawsBackground", flag([](NSObject* o, bool b) {
                         static_cast<NSTextField*>(o)->setDrawsBackground(b);
                     }));
    registerProperty("NSTextField", "fontSize", number([](NSObject* o, double d, std::string* why) {
                         if (!(d > 0 && d < 200)) {
                             *why = "expects a size between 0 and 200";
                             return false;
                         }
                         static_cast<NSTextField*>(o)->setFont(NSFont::systemFontOfSize(d));
                         return true;
                     }));
    registerProperty("NSTextField", "alignment",
                     text([](NSObject* o, const std::string& s, std::string* why) {
                         NSTextAlignment a;
                         if (s == "left")
                             a = NSTextAlignmentLeft;
                         else if (s == "center")
                             a = NSTextAlignmentCenter;
                         else if (s == "right")
                             a = NSTextAlignmentRight;
                         else {
                             *why = "expects left, center or right";
                             return false;
                         }
                         static_cast<NSTextField*>(o)->setAlignment(a);
                         return true;
                     }));
    registerProperty("NSTextField", "fractionDigits",
                     number([](NSObject* o, double d, std::string* why) {
                         if (!(d >= 0 && d <= 12) || d != static_cast<int>(d)) {
                             *why = "expects a whole number from 0 to 12";
                             return false;
                         }
                         auto f = std::make_unique<NSNumberFormatter>();
                         f->setMaximumFractionDigits(static_cast<int>(d));
                         static_cast<NSTextField*>(o)->setFormatter(std::move(f));
                         return true;
                     }));
    registerClass<NSPopUpButton>("NSPopUpButton", "NSControl");
    registerClass<NSColorWell>("NSColorWell", "NSControl");
}

void NSNibClassRegistry::registerAction(const std::string& className, const std::string& action,
                                        NSSelector selector) {
    classes_[className].actions[action] = selector;
}

NSSelector NSNibClassRegistry::actionSelector(const std::string& className,
                                              const std::string& action) const {
    int depth = 0;
    for (const Class* c = find(className); c && depth < 64; c = find(c->superclass), ++depth) {
        auto it = c->actions.find(action);
        if (it != c->actions.end())
            return it->second;
    }
    return nullptr;
}

void NSNibClassRegistry::registerClass(const std::string& name, const std::string& superclass,
                                       Factory factory) {
    Class& c = classes_[name];
    c.superclass = superclass;
    c.factory = std::move(factory);
}

void NSNibClassRegistry::registerOutlet(const std::string& className, const std::string& outlet,
                                        OutletCheck check, OutletSet set) {
    classes_[className].outlets[outlet] = {std::move(check), std::move(set)};
}

void NSNibClassRegistry::registerProperty(const std::string& className, const std::string& property,
                                          PropertySet set) {
    classes_[className].properties[property] = std::move(set);
}

const NSNibClassRegistry::Class* NSNibClassRegistry::find(const std::string& name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : &it->second;
}

std::unique_ptr<NSObject> NSNibClassRegistry::make(const std::string& className,
                                                   CGRect frame) const {
    const Class* c = find(className);
    if (!c || !c->factory)
        return nullptr;
    return c->factory(frame);
}

const NSNibClassRegistry::OutletCheck*
NSNibClassRegistry::outletCheck(const std::string& className, const std::string& outlet) const {
    int depth = 0;
    for (const Class* c = find(className); c && depth < 64; c = find(c->superclass), ++depth) {
        auto it = c->outlets.find(outlet);
        if (it != c->outlets.end())
            return &it->second.first;
    }
    return nullptr;
}

const NSNibClassRegistry::OutletSet*
NSNibClassRegistry::outletSet(const std::string& className, const std::string& outlet) const {
    int depth = 0;
    for (const Class* c = find(className); c && depth < 64; c = find(c->superclass), ++depth) {
        auto it = c->outlets.find(outlet);
        if (it != c->outlets.end())
            return &it->second.second;
    }
    return nullptr;
}

const NSNibClassRegistry::PropertySet* NSNibClassRegistry::property(const std::string& className,
                                                                    const std::string& name) const {
    int depth = 0;
    for (const Class* c = find(className); c && depth < 64; c = find(c->superclass), ++depth) {
        auto it = c->properties.find(name);
        if (it != c->properties.end())
            return &it->second;
    }
    return nullptr;
}
