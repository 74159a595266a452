#include "editor/FN_Pelorin_Color_Store.h"

#include "editor/FN_Pelorin_Preference_Keys.h"

#include "platform/AppKit/NSArchiver.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFPreferences.h"

namespace {

CFPropertyListRef copy_value(CFStringRef key) {
    return CFPreferencesCopyValue(key, kCFPreferencesAnyApplication, kCFPreferencesCurrentUser,
                                  kCFPreferencesCurrentHost);
}

} // namespace

CFStringRef FN_Pelorin_Color_Store::info_key() {
    return FN_Pelorin_Info_Color_Key();
}

CFStringRef FN_Pelorin_Color_Store::readout_key() {
    return FN_Pelorin_Readout_Color_Key();
}

NSColor FN_Pelorin_Color_Store::read(CFStringRef key, const NSColor& fallback) {
    CFPropertyListRef value = copy_value(key);
    if (value == nullptr)
        return fallback;
    std::optional<NSColor> color;
    if (CFGetTypeID(value) == CFDataGetTypeID()) {
        auto data = static_cast<CFDataRef>(value);
        const UInt8* bytes = CFDataGetBytePtr(data);
        const CFIndex length = CFDataGetLength(data);
        if (bytes != nullptr || length == 0)
            color = NSUnarchiver::unarchiveObjectWithData(
                std::vector<std::uint8_t>(bytes, bytes + length));
    }
    CFRelease(value);
    return color ? *color : fallback;
}

bool FN_Pelorin_Color_Store::has_entry(CFStringRef key) {
    CFPropertyListRef value = copy_value(key);
    if (value == nullptr)
        return false;
    CFRelease(value);
    return true;
}

void FN_Pelorin_Color_Store::write(CFStringRef key, const NSColor& color) {
    const std::vector<std::uint8_t> archive = NSArchiver::archivedDataWithRootObject(color);
    CFDataRef data =
        CFDataCreate(kCFAllocatorDefault, archive.data(), static_cast<CFIndex>(archive.size()));
    if (data == nullptr)
        return;
    CFPreferencesSetValue(key, data, kCFPreferencesAnyApplication, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    CFRelease(data);
}

bool FN_Pelorin_Color_Store::synchronize() {
    return CFPreferencesSynchronize(kCFPreferencesAnyApplication, kCFPreferencesCurrentUser,
                                    kCFPreferencesCurrentHost);
}
