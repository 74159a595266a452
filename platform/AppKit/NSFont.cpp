#include "platform/AppKit/NSFont.h"
#include "platform/AppKit/NSFontMetrics.h"

#include <fontconfig/fontconfig.h>

namespace {

// The family fontconfig picks for a pattern such as "sans:bold"; resolved once
// per pattern and never changed afterwards.
std::string match_family(const char* pattern_text) {
    std::string family = "sans-serif";
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (!pattern)
        return family;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
            family = reinterpret_cast<const char*>(name);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

const std::string& regular_family() {
    static const std::string family = match_family("sans");
    return family;
}
const std::string& bold_family() {
    static const std::string family = match_family("sans:bold");
    return family;
}

CGFloat valid_size(CGFloat size) {
    return (size > 0 && size < 10000) ? size : 12;
}

} // namespace

NSFont NSFont::systemFontOfSize(CGFloat size) {
    return NSFont(regular_family(), false, valid_size(size));
}
NSFont NSFont::boldSystemFontOfSize(CGFloat size) {
    return NSFont(bold_family(), true, valid_size(size));
}
NSFont NSFont::titleBarFontOfSize(CGFloat size) {
    return boldSystemFontOfSize(size);
}

CGFloat NSFont::ascender() const {
    return NSFontMetricsOf(*this).ascent;
}
CGFloat NSFont::descender() const {
    return -NSFontMetricsOf(*this).descent;
}
CGFloat NSFont::lineHeight() const {
    return NSFontMetricsOf(*this).height;
}
