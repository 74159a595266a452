// Fonts, resolved through fontconfig: the system font is the desktop's
// "sans" face and the title-bar font its bold face. Sizes are in points.
#pragma once

#include "platform/CoreGraphics/CGGeometry.h"

#include <string>

class NSFont {
  public:
    NSFont() : NSFont(systemFontOfSize(12)) {}
    static NSFont systemFontOfSize(CGFloat size);
    static NSFont boldSystemFontOfSize(CGFloat size);
    static NSFont titleBarFontOfSize(CGFloat size);

    const std::string& familyName() const { return family_; }
    bool isBold() const { return bold_; }
    CGFloat pointSize() const { return size_; }

    // Distance from the baseline to the top and (negative) to the bottom of
    // the face's glyphs, and the distance between baselines.
    CGFloat ascender() const;
    CGFloat descender() const;
    CGFloat lineHeight() const;

    bool operator==(const NSFont&) const = default;

  private:
    NSFont(std::string family, bool bold, CGFloat size)
        : family_(std::move(family)), bold_(bold), size_(size) {}
    std::string family_;
    bool bold_ = false;
    CGFloat size_ = 12;
};
