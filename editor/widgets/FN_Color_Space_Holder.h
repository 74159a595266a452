// A class-wide holder of the device RGB colour space: created on the first
// call, kept and never released. Each drawing class has its own, e.g.
//   static CGColorSpaceRef get_RGB_color_space() {
//       static fn_kit::Color_Space_Holder holder;
//       return holder.get();
//   }
// Main thread (the display cycle); it takes no lock.
#pragma once

#include "platform/CoreGraphics/CGColorSpace.h"

namespace fn_kit {

class Color_Space_Holder {
  public:
    Color_Space_Holder() = default;
    Color_Space_Holder(const Color_Space_Holder&) = delete;
    Color_Space_Holder& operator=(const Color_Space_Holder&) = delete;

    // The space; null while creating it fails (the next call tries again).
    CGColorSpaceRef get() {
        if (!space_)
            space_ = CGColorSpaceCreateDeviceRGB();
        return space_;
    }

  private:
    CGColorSpaceRef space_ = nullptr; // deliberately never released
};

} // namespace fn_kit
