// Shadow blur. Each horizontal pass runs along one row with a running sum;
// each vertical pass walks the rows in order with one running sum per column,
// so that both passes read memory in order (and the vertical one vectorises).
// The averages divide by a multiplication: with m = ceil(2^32 / w) and
// n < 256 w, floor(n / w) = floor(n m / 2^32) whenever 256 w² <= 2^32, that
// is w <= 4096; wider boxes divide.
#include "platform/CoreGraphics/CGShadowBlur.h"

#include "platform/CoreGraphics/CGInkBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Divider {
    explicit Divider(int w)
        : win(static_cast<std::uint32_t>(w)), half(static_cast<std::uint32_t>(w / 2)),
          multiplier(static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + win - 1) / win)),
          exact(w <= 4096) {}
    // (sum + w/2) / w, rounded down: the average rounded to nearest, halves up.
    unsigned char operator()(std::uint32_t sum) const {
        const std::uint32_t n = sum + half;
        if (exact)
            return static_cast<unsigned char>((std::uint64_t{n} * multiplier) >> 32);
        return static_cast<unsigned char>(n / win);
    }
    std::uint32_t win, half, multiplier;
    bool exact;
};

// Rows [y, y + K) of a horizontal pass, K running sums side by side (one
// chain of additions per row: they overlap instead of waiting on each other).
template <int K>
void horizontal_rows(unsigned char* px, int stride, int x0, int n, int y, int r, const Divider& div,
                     std::uint8_t* line) {
    const std::size_t len = static_cast<std::size_t>(n + 2 * r + 1);
    unsigned char* rows[K];
    std::uint32_t sums[K];
    for (int j = 0; j < K; ++j) {
        rows[j] = px + static_cast<std::ptrdiff_t>(y + j) * stride + x0;
        std::memcpy(line + len * static_cast<std::size_t>(j) + static_cast<std::size_t>(r), rows[j],
                    static_cast<std::size_t>(n));
        sums[j] = 0;
        for (int k = 0; k < 2 * r; ++k) // values x0 - r .. x0 + r - 1
            sums[j] += line[len * static_cast<std::size_t>(j) + static_cast<std::size_t>(k)];
    }
    for (int x = 0; x < n; ++x) {
        for (int j = 0; j < K; ++j) {
            const std::uint8_t* l = line + len * static_cast<std::size_t>(j);
            sums[j] += l[x + 2 * r]; // value x0 + x + r
            rows[j][x] = div(sums[j]);
            sums[j] -= l[x]; // value x0 + x - r
        }
    }
}

// One horizontal pass over the columns [x0, x1) of rows [y0, y1).
void horizontal(unsigned char* px, int stride, int x0, int x1, int y0, int y1, int r,
                const Divider& div, std::vector<std::uint8_t>& line) {
    constexpr int kRows = 8;
    const int n = x1 - x0;
    // Each line holds r zeros, a row's values, r + 1 zeros.
    line.assign(static_cast<std::size_t>(n + 2 * r + 1) * kRows, 0);
    int y = y0;
    for (; y + kRows <= y1; y += kRows)
        horizontal_rows<kRows>(px, stride, x0, n, y, r, div, line.data());
    for (; y < y1; ++y)
        horizontal_rows<1>(px, stride, x0, n, y, r, div, line.data());
}

// One row of a vertical pass: the sums gain the row entering the window and
// lose the one leaving it.
void vertical_row(std::uint32_t* __restrict sums, const std::uint8_t* __restrict entering,
                  const std::uint8_t* __restrict leaving, unsigned char* __restrict row,
                  std::size_t n, const Divider& div) {
    if (div.exact) {
        const std::uint32_t half = div.half;
        const std::uint64_t m = div.multiplier;
        for (std::size_t x = 0; x < n; ++x) {
            const std::uint32_t sum = sums[x] + entering[x];
            row[x] = static_cast<unsigned char>((std::uint64_t{sum + half} * m) >> 32);
            sums[x] = sum - leaving[x];
        }
        return;
    }
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint32_t sum = sums[x] + entering[x];
        row[x] = div(sum);
        sums[x] = sum - leaving[x];
    }
}

// One vertical pass over the same block. `copy` receives the block's values
// with r rows of zeros above and r + 1 below.
void vertical(unsigned char* px, int stride, int x0, int x1, int y0, int y1, int r,
              const Divider& div, std::vector<std::uint8_t>& copy,
              std::vector<std::uint32_t>& sums) {
    const int n = x1 - x0, rows = y1 - y0;
    const std::size_t nn = static_cast<std::size_t>(n);
    copy.assign(nn * static_cast<std::size_t>(rows + 2 * r + 1), 0);
    for (int y = 0; y < rows; ++y)
        std::memcpy(copy.data() + nn * static_cast<std::size_t>(y + r),
                    px + static_cast<std::ptrdiff_t>(y0 + y) * stride + x0, nn);
    sums.assign(nn, 0);
    std::uint32_t* s = sums.data();
    for (int k = 0; k < 2 * r; ++k) {
        const std::uint8_t* in = copy.data() + nn * static_cast<std::size_t>(k);
        for (std::size_t x = 0; x < nn; ++x)
            s[x] += in[x];
    }
    for (int y = 0; y < rows; ++y)
        vertical_row(s, copy.data() + nn * static_cast<std::size_t>(y + 2 * r),
                     copy.data() + nn * static_cast<std::size_t>(y),
                     px + static_cast<std::ptrdiff_t>(y0 + y) * stride + x0, nn, div);
}

} // namespace

int CGShadowBoxRadius(CGFloat sigma) {
    if (!(sigma > 0))
        return 0;
    const CGFloat ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    return std::max(1, static_cast<int>(std::lround((ideal - 1.0) / 2.0)));
}

CGShadowBlock CGShadowBlurA8(unsigned char* px, int w, int h, int stride, CGFloat sigma) {
    if (!px || w <= 0 || h <= 0)
        return {};
    const int r = CGShadowBoxRadius(sigma);
    if (r == 0)
        return {0, 0, w, h};
    // The bounding box of the non-zero values.
    int bx0, bx1, by0, by1;
    if (!CGInkBounds<unsigned char>(px, w, h, stride, bx0, by0, bx1, by1))
        return {}; // nothing to blur
    // Three rounds spread the values by at most 3r: beyond that all stays 0.
    const int x0 = std::max(0, bx0 - 3 * r), x1 = std::min(w, bx1 + 3 * r + 1);
    const int y0 = std::max(0, by0 - 3 * r), y1 = std::min(h, by1 + 3 * r + 1);
    const Divider div(2 * r + 1);
    std::vector<std::uint8_t> line, copy;
    std::vector<std::uint32_t> sums;
    for (int pass = 0; pass < 3; ++pass) {
        horizontal(px, stride, x0, x1, y0, y1, r, div, line);
        vertical(px, stride, x0, x1, y0, y1, r, div, copy, sums);
    }
    return {x0, y0, x1, y1};
}
