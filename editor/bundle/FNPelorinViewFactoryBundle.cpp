// The class maker of the editor bundle's library, which a host calls with
// the class name the engine's Cocoa view property gives. (The library also
// exports the main view's listener callback, EventListenerDispatcher.)
#include "editor/FNPelorinViewFactory.h"

#include "platform/AppKit/NSBundle.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) NSObject*
NSBundleNewObjectOfClassNamed(const char* className) {
    if (className != nullptr && std::strcmp(className, "FNPelorinViewFactory") == 0)
        return new FNPelorinViewFactory;
    return nullptr;
}
