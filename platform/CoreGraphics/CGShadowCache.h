// Blurred shadow masks kept for reuse. The blur's result depends only on the
// silhouette's values, its size and the deviation; the key is all of them,
// the values compared byte for byte, so a kept mask is only ever used for
// the very silhouette it was blurred from. Not part of the Quartz surface of
// the platform: the context's shadows use it. Thread: any (one lock around
// the table).
#pragma once

#include "platform/CoreGraphics/CGShadowBlur.h"

#include <cairo.h>

#include <cstddef>

class CGShadowCache {
  public:
    // The silhouette `mask` (an A8 image) blurred with deviation sigma, as
    // CGShadowBlurA8 would leave it, and the block that may be non-zero.
    // Returns a reference the caller releases: the kept mask, or `mask`
    // itself blurred in place (and then kept) when it is new.
    struct Blurred {
        cairo_surface_t* surface = nullptr;
        CGShadowBlock block;
    };
    static Blurred blur(cairo_surface_t* mask, CGFloat sigma);

    static std::size_t entries();
    static std::size_t bytes();
    static constexpr std::size_t kMaxBytes = 32u << 20;
    static constexpr std::size_t kMaxEntries = 256;
    static void clear();
};
