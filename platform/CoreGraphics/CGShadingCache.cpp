// The table is a list in order of use (most recent first); the least
// recently used entries go when it holds more than kMaxBytes or
// kMaxEntries. Keys are found by their hash, then compared in full.
#include "platform/CoreGraphics/CGShadingCache.h"

#include "platform/CoreGraphics/CGInkBounds.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>

namespace {

struct Entry {
    std::uint64_t hash;
    std::vector<double> key;
    cairo_surface_t* surface; // owned reference, may be null
    int x, y;
    std::size_t bytes;
};

struct Table {
    std::mutex lock;
    std::list<Entry> entries;
    std::size_t bytes = 0;

    ~Table() {
        for (Entry& e : entries)
            if (e.surface)
                cairo_surface_destroy(e.surface);
    }
    void trim() {
        while (!entries.empty() && (bytes > CGShadingCache::kMaxBytes ||
                                    entries.size() > CGShadingCache::kMaxEntries)) {
            Entry& e = entries.back();
            bytes -= e.bytes;
            if (e.surface)
                cairo_surface_destroy(e.surface);
            entries.pop_back();
        }
    }
};

Table& table() {
    static Table t;
    return t;
}

std::uint64_t hash_of(const std::vector<double>& key) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull; // a multiply-xorshift mix per value
    for (double d : key) {
        if (d == 0)
            d = 0; // -0 and +0 hash alike, as they compare alike
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        h = (h ^ bits) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return h;
}

CGShadingCache::Rendered failed() {
    CGShadingCache::Rendered r;
    r.failed = true;
    return r;
}

// Renders the pattern over the rect with cairo and keeps the part that is
// not transparent. The image has the target's device offset and reaches the
// target's pixel (0, 0): every pixel has the same coordinates on the image as
// on the target, and the clip to the rect gives cairo the same extents, so
// cairo converts the pattern for pixman exactly as it does for the target.
// (The image's pixels outside the rect are never touched.)
CGShadingCache::Rendered draw(cairo_pattern_t* pattern, const cairo_matrix_t& ctm, int x, int y,
                              int w, int h, int ox, int oy) {
    const int bx = x + ox, by = y + oy; // the rect on the target's pixels
    if (bx < 0 || by < 0 || bx > 32767 - w || by > 32767 - h)
        return failed();
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bx + w, by + h);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return failed();
    }
    cairo_surface_set_device_offset(image, ox, oy);
    cairo_t* cr = cairo_create(image);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_matrix(cr, &ctm);
    cairo_set_source(cr, pattern);
    cairo_paint(cr); // over transparent pixels, as into a fresh group
    cairo_destroy(cr);
    cairo_surface_flush(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data =
        cairo_image_surface_get_data(image) + std::ptrdiff_t{by} * stride + std::ptrdiff_t{bx} * 4;
    int x0, x1, y0, y1;
    if (!CGInkBounds<std::uint32_t>(data, w, h, stride, x0, y0, x1, y1)) {
        cairo_surface_destroy(image);
        return {};
    }
    const int cw = x1 - x0 + 1, ch = y1 - y0 + 1;
    cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cw, ch);
    if (cairo_surface_status(part) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(part);
        cairo_surface_destroy(image);
        return failed();
    }
    cairo_surface_flush(part);
    unsigned char* out = cairo_image_surface_get_data(part);
    const int ostride = cairo_image_surface_get_stride(part);
    for (int j = 0; j < ch; ++j)
        std::memcpy(out + std::ptrdiff_t{j} * ostride,
                    data + std::ptrdiff_t{y0 + j} * stride + std::ptrdiff_t{x0} * 4,
                    static_cast<std::size_t>(cw) * 4);
    cairo_surface_mark_dirty(part);
    cairo_surface_destroy(image);
    return {part, x + x0, y + y0};
}

} // namespace

CGShadingCache::Rendered
CGShadingCache::render(const std::vector<double>& key,
                       const std::function<cairo_pattern_t*()>& make_pattern,
                       const cairo_matrix_t& ctm, int x, int y, int w, int h, int ox, int oy) {
    Table& t = table();
    const std::uint64_t hash = hash_of(key);
    {
        std::lock_guard<std::mutex> guard(t.lock);
        for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
            if (it->hash != hash || it->key != key)
                continue;
            t.entries.splice(t.entries.begin(), t.entries, it); // most recent first
            Rendered r{it->surface, it->x, it->y};
            if (r.surface)
                cairo_surface_reference(r.surface);
            return r;
        }
    }
    cairo_pattern_t* pattern = make_pattern();
    Rendered r = draw(pattern, ctm, x, y, w, h, ox, oy);
    cairo_pattern_destroy(pattern);
    if (r.failed)
        return r; // nothing kept: the caller draws the shading itself
    const std::size_t size =
        key.size() * sizeof(double) +
        (r.surface ? static_cast<std::size_t>(cairo_image_surface_get_stride(r.surface)) *
                         static_cast<std::size_t>(cairo_image_surface_get_height(r.surface))
                   : 0);
    std::lock_guard<std::mutex> guard(t.lock);
    if (r.surface)
        cairo_surface_reference(r.surface);
    t.entries.push_front(Entry{hash, key, r.surface, r.x, r.y, size});
    t.bytes += size;
    t.trim();
    return r;
}

std::size_t CGShadingCache::entries() {
    std::lock_guard<std::mutex> guard(table().lock);
    return table().entries.size();
}

std::size_t CGShadingCache::bytes() {
    std::lock_guard<std::mutex> guard(table().lock);
    return table().bytes;
}

void CGShadingCache::clear() {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (Entry& e : t.entries)
        if (e.surface)
            cairo_surface_destroy(e.surface);
    t.entries.clear();
    t.bytes = 0;
}
