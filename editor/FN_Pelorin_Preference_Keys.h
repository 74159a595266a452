// The editor's entries in the user's preferences store: the two text colours
// (archived NSColor data) and the UI scale (a number: 1, 1.5 or 2), in the
// domain of any application, the current user and the current host, so that
// every host and every editor of the user on this machine shares them.
// Header only, on CoreFoundation alone, so that hosts that load the editor
// bundle can read the scale before they make a window. Main thread.
#pragma once

#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/CoreFoundation/CFString.h"

#include <cmath>

inline CFStringRef FN_Pelorin_Info_Color_Key() {
    return CFSTR("FN_Pelorin_Info_Color");
}
inline CFStringRef FN_Pelorin_Readout_Color_Key() {
    return CFSTR("FN_Pelorin_Readout_Color");
}
inline CFStringRef FN_Pelorin_UI_Scale_Key() {
    return CFSTR("FN_Pelorin_UI_Scale");
}

// The scales the preferences window offers, in its order.
inline constexpr double kFN_Pelorin_UI_Scales[] = {1.0, 1.5, 2.0};

// The stored UI scale; 1 when none is stored or the stored value is not one
// of kFN_Pelorin_UI_Scales.
inline double FN_Pelorin_Stored_UI_Scale() {
    CFPropertyListRef value =
        CFPreferencesCopyValue(FN_Pelorin_UI_Scale_Key(), kCFPreferencesAnyApplication,
                               kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    double scale = 1.0;
    if (value != nullptr) {
        double stored = 0.0;
        if (CFGetTypeID(value) == CFNumberGetTypeID() &&
            CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &stored)) {
            for (double offered : kFN_Pelorin_UI_Scales)
                if (stored == offered)
                    scale = offered;
        }
        CFRelease(value);
    }
    return scale;
}

// Stores the scale and writes the store to disk; false when the scale is not
// one of kFN_Pelorin_UI_Scales (nothing is stored) or the write fails.
inline bool FN_Pelorin_Store_UI_Scale(double scale) {
    bool offered = false;
    for (double s : kFN_Pelorin_UI_Scales)
        offered = offered || s == scale;
    if (!offered)
        return false;
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &scale);
    if (number == nullptr)
        return false;
    CFPreferencesSetValue(FN_Pelorin_UI_Scale_Key(), number, kCFPreferencesAnyApplication,
                          kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    CFRelease(number);
    return CFPreferencesSynchronize(kCFPreferencesAnyApplication, kCFPreferencesCurrentUser,
                                    kCFPreferencesCurrentHost);
}
