// Shadings rendered once and reused. A shading's pixels depend only on its
// geometry, its colour stops, its extension, the transform from user to
// device space and the device pixels it covers; all of them together are the
// key, compared in full, so a cached image is only ever used for exactly the
// pixels it was rendered for (any change of colour, size, scale or place is
// a new key). Not part of the Quartz surface of the platform: the context's
// CGContextDrawShading uses it. Thread: any (one lock around the table).
#pragma once

#include <cairo.h>

#include <cstddef>
#include <functional>
#include <vector>

class CGShadingCache {
  public:
    // The pattern's pixels over the device rect (x, y, w, h) of cairo's
    // device space under the user-to-device matrix ctm, as cairo paints them
    // onto a target surface whose device offset is (ox, oy) with a clip of
    // that rect: an image of the non-zero part and its device position, or
    // a null surface when nothing there is non-zero. `key` holds everything
    // the pixels depend on, these arguments included (see
    // CGContextDrawShading). The caller owns a reference to the surface.
    // failed: no image could be made (no memory, a rect beyond any image);
    // the caller paints the pattern itself.
    struct Rendered {
        cairo_surface_t* surface = nullptr;
        int x = 0, y = 0;
        bool failed = false;
    };
    // make_pattern is called only when the key is new; it returns a pattern
    // the cache releases.
    static Rendered render(const std::vector<double>& key,
                           const std::function<cairo_pattern_t*()>& make_pattern,
                           const cairo_matrix_t& ctm, int x, int y, int w, int h, int ox, int oy);

    // Entries and bytes held now; the most the cache keeps.
    static std::size_t entries();
    static std::size_t bytes();
    static constexpr std::size_t kMaxBytes = 48u << 20;
    static constexpr std::size_t kMaxEntries = 512;
    // Drops every entry.
    static void clear();
};
