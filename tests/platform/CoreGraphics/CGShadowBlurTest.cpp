// The shadow blur against a direct reading of its definition: three rounds
// of a horizontal then a vertical box average of width 2r + 1, zeros beyond
// the edges, each average rounded to nearest with halves up.
#include "platform/CoreGraphics/CGShadowBlur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Image {
    int w, h, stride;
    std::vector<unsigned char> px;
    Image(int width, int height, int extra = 3)
        : w(width), h(height), stride(width + extra),
          px(static_cast<std::size_t>(stride * height), 0) {}
    unsigned char& at(int x, int y) { return px[static_cast<std::size_t>(y * stride + x)]; }
    int get(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 0;
        return px[static_cast<std::size_t>(y * stride + x)];
    }
};

// Every output value summed from its own window, one pass at a time.
void reference_blur(Image& img, int r) {
    const int win = 2 * r + 1;
    for (int round = 0; round < 3; ++round) {
        for (int dir = 0; dir < 2; ++dir) {
            Image out = img;
            for (int y = 0; y < img.h; ++y)
                for (int x = 0; x < img.w; ++x) {
                    int sum = 0;
                    for (int k = -r; k <= r; ++k)
                        sum += dir == 0 ? img.get(x + k, y) : img.get(x, y + k);
                    out.at(x, y) = static_cast<unsigned char>(
                        std::floor(static_cast<double>(sum) / win + 0.5));
                }
            img = out;
        }
    }
}

TEST(CGShadowBlur, BoxRadiusFollowsTheDeviation) {
    // w = sqrt(4 sigma^2 + 1), r = round((w - 1) / 2), at least 1.
    EXPECT_EQ(CGShadowBoxRadius(0), 0);
    EXPECT_EQ(CGShadowBoxRadius(-1), 0);
    EXPECT_EQ(CGShadowBoxRadius(std::nan("")), 0);
    EXPECT_EQ(CGShadowBoxRadius(0.75), 1); // w = 1.80: r rounds to 0, raised to 1
    EXPECT_EQ(CGShadowBoxRadius(2), 2);    // w = 4.12, r = 1.56
    EXPECT_EQ(CGShadowBoxRadius(4), 4);    // w = 8.06, r = 3.53
    EXPECT_EQ(CGShadowBoxRadius(10), 10);  // w = 20.02, r = 9.51
}

struct BlurCase {
    const char* name;
    int w, h;
    double sigma;
    int ink_x0, ink_y0, ink_x1, ink_y1; // where the random values lie
    double density;                     // share of the ink box that is non-zero
};

class BlurMatchesItsDefinition : public ::testing::TestWithParam<BlurCase> {};

TEST_P(BlurMatchesItsDefinition, EveryValueEqualsTheDirectSum) {
    const BlurCase& c = GetParam();
    Image img(c.w, c.h);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<int> v(1, 255);
    for (int y = c.ink_y0; y < c.ink_y1; ++y)
        for (int x = c.ink_x0; x < c.ink_x1; ++x)
            if (u(rng) < c.density)
                img.at(x, y) = static_cast<unsigned char>(u(rng) < 0.3 ? 255 : v(rng));
    // Padding bytes past each row's width must be left alone.
    for (int y = 0; y < c.h; ++y)
        for (int x = c.w; x < img.stride; ++x)
            img.at(x, y) = 0x5A;
    Image expected = img;
    reference_blur(expected, CGShadowBoxRadius(c.sigma));
    const CGShadowBlock block = CGShadowBlurA8(img.px.data(), c.w, c.h, img.stride, c.sigma);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < img.stride; ++x)
            ASSERT_EQ(img.at(x, y), expected.at(x, y)) << "at " << x << ", " << y;
    // Nothing non-zero outside the block it reports.
    ASSERT_FALSE(block.empty());
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (x < block.x0 || x >= block.x1 || y < block.y0 || y >= block.y1) {
                ASSERT_EQ(img.at(x, y), 0) << "at " << x << ", " << y;
            }
}

const BlurCase kCases[] = {
    // Ink in the middle: the blur stays within 3r of it.
    {"small_ink_in_a_large_image", 120, 90, 2.0, 50, 40, 60, 48, 0.8},
    // Ink touching the edges: the zeros beyond them count.
    {"ink_at_the_edges", 40, 33, 1.0, 0, 0, 40, 33, 0.5},
    {"outline_like_a_groove", 80, 60, 0.75, 4, 4, 76, 56, 0.05},
    // A box wider than the image.
    {"box_wider_than_the_image", 7, 5, 10.0, 0, 0, 7, 5, 1.0},
    {"rows_not_a_multiple_of_eight", 37, 29, 3.0, 5, 3, 30, 26, 0.7},
    {"dense_disc_like_mask", 64, 64, 1.0, 8, 8, 56, 56, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, BlurMatchesItsDefinition, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CGShadowBlur, AnEmptyImageStaysEmptyAndNoBlurLeavesItAlone) {
    Image img(20, 10);
    EXPECT_TRUE(CGShadowBlurA8(img.px.data(), 20, 10, img.stride, 2.0).empty());
    for (unsigned char p : img.px)
        EXPECT_EQ(p, 0);
    img.at(3, 4) = 200;
    const CGShadowBlock none = CGShadowBlurA8(img.px.data(), 20, 10, img.stride, 0);
    EXPECT_EQ(img.at(3, 4), 200);
    EXPECT_EQ(none.x1 - none.x0, 20);
    EXPECT_EQ(none.y1 - none.y0, 10);
}

TEST(CGShadowBlur, FullValuesStayFullFarFromTheEdges) {
    // A solid 255 area: every window inside it averages to 255 exactly.
    Image img(30, 30);
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 25; ++x)
            img.at(x, y) = 255;
    CGShadowBlurA8(img.px.data(), 30, 30, img.stride, 1.0);
    EXPECT_EQ(img.at(15, 15), 255);
    // Just outside a straight edge the shadow is partial.
    EXPECT_GT(img.at(4, 15), 0);
    EXPECT_LT(img.at(4, 15), 255);
    EXPECT_EQ(img.at(0, 15), 0); // 5 away from the edge, 3r = 3
}

} // namespace
