// The protocol of an Audio Unit's editor factory: the class a unit names in
// its Cocoa view property (kAudioUnitProperty_CocoaUI). A host loads the
// bundle the property names, makes an object of the named class
// (NSBundle::newObjectOfClassNamed), checks that it adopts this protocol
// (dynamic_cast) and asks it for a view of the unit. Main thread.
#pragma once

#include "platform/AppKit/NSObject.h"
#include "platform/AudioUnitKit/AudioUnitTypes.h"
#include "platform/CoreGraphics/CGGeometry.h"

#include <memory>
#include <string>

class NSView;

class AUCocoaUIBase {
  public:
    virtual ~AUCocoaUIBase();

    // The version of this protocol the factory implements (0).
    virtual unsigned interfaceVersion() = 0;

    // A new, fully set-up view of the unit, or null when none can be made.
    // The host holds the only reference: it destroys the view before the
    // unit (a view must not outlive what it edits). inPreferredSize is a
    // hint the factory may ignore.
    virtual std::unique_ptr<NSView> uiViewForAudioUnit(AudioUnit inAudioUnit,
                                                       CGSize inPreferredSize) = 0;

    // What the factory is, for hosts' menus and logs.
    virtual std::string description() = 0;
};
