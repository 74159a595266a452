// The editor's two text colours in the user's preferences store
// (FN_Pelorin_Preference_Keys.h), archived with NSArchiver. A missing entry,
// or one that does not unarchive to a colour (a damaged or foreign value),
// reads as the colour's default. Main thread.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/CoreFoundation/CFString.h"

class FN_Pelorin_Color_Store {
  public:
    // Defaults (device RGB, alpha 1).
    static NSColor default_info_color() { return NSColor::colorWithDeviceRed(0, 0.15, 0.8, 1); }
    static NSColor default_readout_color() {
        return NSColor::colorWithDeviceRed(0.8, 0.65, 0.2, 1);
    }

    static NSColor info_color() { return read(info_key(), default_info_color()); }
    static NSColor readout_color() { return read(readout_key(), default_readout_color()); }

    // The stored colour of key, or fallback.
    static NSColor read(CFStringRef key, const NSColor& fallback);
    // Whether key has an entry at all (whatever its content).
    static bool has_entry(CFStringRef key);
    // Archives the colour as key's value (in memory until synchronize).
    static void write(CFStringRef key, const NSColor& color);
    // Writes the store to disk; false when the file cannot be written.
    static bool synchronize();

    static CFStringRef info_key();
    static CFStringRef readout_key();
};
