#pragma once

#include <algorithm>
#include <cstddef>

// The smallest box holding every non-zero element of a block of h rows of w
// elements of type T, the rows `stride` bytes apart: its first and last
// column and row, inclusive. False (and the box untouched) when every
// element is zero. Any thread.
template <typename T>
bool CGInkBounds(const unsigned char* data, int w, int h, std::ptrdiff_t stride, int& x0, int& y0,
                 int& x1, int& y1) {
    int bx0 = w, bx1 = -1, by0 = h, by1 = -1;
    for (int y = 0; y < h; ++y) {
        const T* row = reinterpret_cast<const T*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        int first = 0;
        while (first < w && row[first] == 0)
            ++first;
        if (first == w)
            continue;
        int last = w - 1;
        while (row[last] == 0)
            --last;
        bx0 = std::min(bx0, first);
        bx1 = std::max(bx1, last);
        by0 = std::min(by0, y);
        by1 = y;
    }
    if (bx1 < 0)
        return false;
    x0 = bx0;
    x1 = bx1;
    y0 = by0;
    y1 = by1;
    return true;
}
