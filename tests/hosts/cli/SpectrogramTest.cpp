// The demo's spectrograms: levels of sines worked out from the Hann
// window's transform, silence outside the signal, and the picture's
// frequency scale and channels.
#include "hosts/cli/Spectrogram.h"
#include "hosts/cli/DemoPlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pelorin::cli {
namespace {

constexpr double kPi = 3.141592653589793;

std::vector<float> sine(double frequency, double amplitude, int rate, std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t n = 0; n < frames; ++n)
        samples[n] = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * n / rate));
    return samples;
}

// The Hann window's transform at `offset` bins from a sine, relative to its
// value on the sine: sinc(δ) / (1 - δ²), sinc(x) = sin(πx) / (πx).
double hann_response(double offset) {
    if (offset == 0.0)
        return 1.0;
    return std::sin(kPi * offset) / (kPi * offset) / (1.0 - offset * offset);
}

TEST(Spectrogram, ASineReadsItsAmplitudeAtItsBin) {
    const int rate = 48000;
    const std::size_t size = 4096;
    Spectrogram transform(size);
    ASSERT_EQ(transform.bins(), 2049u);
    struct Case {
        double bin; // the sine's frequency in bins
        double amplitude;
    };
    const Case cases[] = {{100.0, 0.5}, {100.0, 1.0},  {731.0, 0.01},
                          {200.5, 1.0}, {200.25, 0.3}, {1500.75, 0.8}};
    for (const Case& c : cases) {
        const double frequency = c.bin * rate / size;
        const std::vector<float> signal = sine(frequency, c.amplitude, rate, 3 * size);
        const std::vector<float> levels = transform.levels(signal, 1500 + size);
        const std::size_t nearest = static_cast<std::size_t>(std::lround(c.bin));
        const std::size_t loudest = static_cast<std::size_t>(
            std::max_element(levels.begin(), levels.end()) - levels.begin());
        // Half a bin between two: either may be the louder.
        EXPECT_LE(std::fabs(static_cast<double>(loudest) - c.bin), 0.5) << c.bin;
        const double expected_db =
            20.0 * std::log10(c.amplitude * std::fabs(hann_response(nearest - c.bin)));
        EXPECT_NEAR(levels[nearest], expected_db, 0.05) << c.bin;
        // The window keeps far bins quiet: below -80 dB of the sine 40 bins off.
        const std::size_t far = nearest + 40;
        EXPECT_LT(levels[far], expected_db - 80.0) << c.bin;
    }
}

TEST(Spectrogram, OutsideTheSignalIsSilence) {
    Spectrogram transform(1024);
    const std::vector<float> signal = sine(1000.0, 0.5, 48000, 2000);
    for (std::size_t centre : {std::size_t{3000}, std::size_t{100000}}) {
        const std::vector<float> levels = transform.levels(signal, centre);
        for (float level : levels)
            ASSERT_EQ(level, Spectrogram::kFloorDb) << centre;
    }
    // Half the frame inside: the signal shows, weaker than when whole.
    const float half = transform.levels(signal, 0)[21];
    const float whole = transform.levels(signal, 1000)[21];
    EXPECT_GT(half, whole - 12.0f);
    EXPECT_LT(half, whole - 3.0f);
}

TEST(SpectrogramPicture, PutsEachChannelInItsLaneOnALogScale) {
    const int rate = 48000;
    const int lane = 120, gap = 6, width = 40;
    // rows(f) = (1 - ln(f / 40) / ln(top / 40)) × (lane - 1), top the
    // lower of 20 kHz and half the rate.
    auto row = [&](double f, double top) {
        return (1.0 - std::log(f / 40.0) / std::log(top / 40.0)) * (lane - 1);
    };
    EXPECT_NEAR(spectrogram_row(40.0, rate, lane), lane - 1, 1e-9);
    EXPECT_NEAR(spectrogram_row(20000.0, rate, lane), 0.0, 1e-9);
    EXPECT_NEAR(spectrogram_row(1000.0, rate, lane), row(1000.0, 20000.0), 1e-9);
    EXPECT_NEAR(spectrogram_row(1000.0, 22050, lane), row(1000.0, 11025.0), 1e-9);

    for (double frequency : {150.0, 1000.0, 6000.0}) {
        const std::vector<float> left = sine(frequency, 0.5, rate, 48000);
        const std::vector<float> right(48000, 0.0f);
        const SpectrogramPicture picture =
            make_spectrogram_picture(left, right, rate, width, lane, gap);
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, 2 * lane + gap);
        ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(width * (2 * lane + gap)));
        auto brightness = [&](int y, int x) {
            const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y * width + x)];
            return (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
        };
        const int column = width / 2;
        int brightest = 0;
        for (int y = 0; y < lane; ++y)
            if (brightness(y, column) > brightness(brightest, column))
                brightest = y;
        EXPECT_NEAR(brightest, row(frequency, 20000.0), 1.0) << frequency;
        // The silent right lane is dark throughout, the colour of the quietest level.
        const std::uint32_t dark = picture.pixels[static_cast<std::size_t>((lane + gap) * width)];
        for (int y = lane + gap; y < picture.height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y * width + x)], dark);
        EXPECT_GT(brightness(brightest, column), brightness(lane + gap, column) + 200u);
    }
}

} // namespace
} // namespace pelorin::cli
