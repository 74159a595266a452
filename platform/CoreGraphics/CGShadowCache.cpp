// A list in order of use, most recent first; entries hold the silhouette's
// values (packed rows) beside the blurred mask, and are found by size,
// deviation and a hash of the values, then compared in full.
#include "platform/CoreGraphics/CGShadowCache.h"

#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

namespace {

struct Entry {
    int w, h;
    CGFloat sigma;
    std::uint64_t hash;
    std::vector<unsigned char> silhouette; // w × h, packed
    cairo_surface_t* blurred;              // owned reference
    CGShadowBlock block;
    std::size_t bytes;
};

// bytes stays the sum of the entries' own bytes. The member functions take no lock themselves:
// blur and clear hold it around them.
struct Table {
    std::mutex lock;
    std::list<Entry> entries;
    std::size_t bytes = 0;

    ~Table() { drop_all(); }
    // Needs a non-empty list. The entry's fields must be used before pop_back, which destroys it.
    void drop_back() {
        Entry& e = entries.back();
        bytes -= e.bytes;
        cairo_surface_destroy(e.blurred);
        entries.pop_back();
    }
    void drop_all() {
        while (!entries.empty())
            drop_back();
    }
    // The newest entry sits at the front and goes last, yet one that alone exceeds kMaxBytes goes
    // too and leaves the table empty.
    void trim() {
        while (!entries.empty() &&
               (bytes > CGShadowCache::kMaxBytes || entries.size() > CGShadowCache::kMaxEntries))
            drop_back();
    }
};

Table& table() {
    static Table t;
    return t;
}

// Only the first w bytes of each row count, so padding up to stride cannot change the hash. A row
// of 13 takes one step of 8 bytes and five single ones.
std::uint64_t hash_rows(const unsigned char* px, int w, int h, int stride) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ull;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = px + std::ptrdiff_t{y} * stride;
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            std::uint64_t v;
            std::memcpy(&v, row + x, 8);
            hash = (hash ^ v) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 29;
        }
        for (; x < w; ++x)
            hash = (hash ^ row[x]) * 0x100000001B3ull;
    }
    return hash;
}

// Needs equal sizes, which blur checks first. With w = 5 and stride = 8, row 2 starts at byte 10
// in packed and at byte 16 in px.
bool same_rows(const std::vector<unsigned char>& packed, const unsigned char* px, int w, int h,
               int stride) {
    for (int y = 0; y < h; ++y)
        if (std::memcmp(packed.data() + std::size_t(y) * std::size_t(w),
                        px + std::ptrdiff_t{y} * stride, std::size_t(w)) != 0)
            return false;
    return true;
}

} // namespace

// On a hit the mask keeps its values and the cached surface is returned. On a miss the mask itself
// is blurred in place, returned and kept by the table, so later writes into it would show in later
// hits. Either way the caller gets a reference of its own.
CGShadowCache::Blurred CGShadowCache::blur(cairo_surface_t* mask, CGFloat sigma) {
    cairo_surface_flush(mask);
    unsigned char* px = cairo_image_surface_get_data(mask);
    const int w = cairo_image_surface_get_width(mask);
    const int h = cairo_image_surface_get_height(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    if (!px || w <= 0 || h <= 0)
        return {};
    const std::uint64_t hash = hash_rows(px, w, h, stride);
    Table& t = table();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
            if (it->w != w || it->h != h || it->sigma != sigma || it->hash != hash ||
                !same_rows(it->silhouette, px, w, h, stride))
                continue;
            t.entries.splice(t.entries.begin(), t.entries, it);
            return {cairo_surface_reference(it->blurred), it->block};
        }
    }
    // Copied before the blur overwrites the values that later lookups compare. The lock is not
    // held here, so two threads missing on equal masks may each blur and add an entry.
    std::vector<unsigned char> silhouette(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(silhouette.data() + std::size_t(y) * std::size_t(w),
                    px + std::ptrdiff_t{y} * stride, std::size_t(w));
    const CGShadowBlock block = CGShadowBlurA8(px, w, h, stride, sigma);
    cairo_surface_mark_dirty(mask);
    // A mask of 98 by 50 with a stride of 100 counts 4900 + 5000 = 9900 bytes.
    const std::size_t size = silhouette.size() + std::size_t(stride) * std::size_t(h);
    std::lock_guard<std::mutex> guard(t.lock);
    t.entries.push_front(Entry{w, h, sigma, hash, std::move(silhouette),
                               cairo_surface_reference(mask), block, size});
    t.bytes += size;
    t.trim();
    return {cairo_surface_reference(mask), block};
}

std::size_t CGShadowCache::entries() {
    std::lock_guard<std::mutex> guard(table().lock);
    return table().entries.size();
}

std::size_t CGShadowCache::bytes() {
    std::lock_guard<std::mutex> guard(table().lock);
    return table().bytes;
}

// Surfaces handed out earlier stay valid through their holders' references.
void CGShadowCache::clear() {
    std::lock_guard<std::mutex> guard(table().lock);
    table().drop_all();
}
