// A loadable bundle for the bundle-loading tests: a factory class adopting
// AUCocoaUIBase, made by name through the bundle's exported maker, and a view
// that reports which run loop and which bundle its code sees.
#include "platform/AppKit/AUCocoaUIBase.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSView.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <cstring>

namespace {

class FixtureView : public NSView {
  public:
    FixtureView(CGRect frame, AudioUnit unit) : NSView(frame), unit(unit) {}
    AudioUnit unit;
};

class FixtureFactory : public NSObject, public AUCocoaUIBase {
  public:
    unsigned interfaceVersion() override { return 0; }
    std::unique_ptr<NSView> uiViewForAudioUnit(AudioUnit unit, CGSize size) override {
        return std::make_unique<FixtureView>(CGRectMake(0, 0, size.width, size.height), unit);
    }
    std::string description() override {
        // Where this code finds its own bundle, and the run loop it sees.
        std::optional<NSBundle> own = NSBundle::bundleForAddress(this_address());
        char loop[32];
        std::snprintf(loop, sizeof loop, "%p", static_cast<void*>(CFRunLoopGetCurrent()));
        return (own ? own->bundlePath() : std::string("?")) + "|" +
               (own ? own->resourcePath() : "") + "|" + loop;
    }
    static const void* this_address() { return reinterpret_cast<const void*>(&this_address); }
};

class NotAFactory : public NSObject {};

} // namespace

extern "C" __attribute__((visibility("default"))) NSObject*
NSBundleNewObjectOfClassNamed(const char* className) {
    if (className == nullptr)
        return nullptr;
    if (std::strcmp(className, "FixtureFactory") == 0)
        return new FixtureFactory;
    if (std::strcmp(className, "NotAFactory") == 0)
        return new NotAFactory;
    return nullptr;
}
