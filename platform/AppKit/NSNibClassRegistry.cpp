#include "platform/AppKit/NSNibClassRegistry.h"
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
