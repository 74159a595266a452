// The demo's synthesized signal and the vibrato sweep curves its pictures show.
#include "hosts/cli/DemoSignal.h"
#include "hosts/cli/DemoPlot.h"
#include "hosts/cli/Spectrogram.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelorin::cli {
namespace {

TEST(DemoSignal, IsStereoOfTheStatedLengthAndLevel) {
    const DemoSignal signal = make_demo_signal(48000);
    EXPECT_EQ(signal.sample_rate, 48000);
    ASSERT_EQ(signal.left.size(), static_cast<std::size_t>(kDemoSignalSeconds * 48000));
    ASSERT_EQ(signal.right.size(), signal.left.size());
    float peak = 0.0f;
    double left_energy = 0.0, difference = 0.0;
    for (std::size_t i = 0; i < signal.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(signal.left[i]) && std::isfinite(signal.right[i]));
        peak = std::max({peak, std::fabs(signal.left[i]), std::fabs(signal.right[i])});
        left_energy += signal.left[i] * signal.left[i];
        difference += std::fabs(signal.left[i] - signal.right[i]);
    }
    EXPECT_FLOAT_EQ(peak, 0.8f);
    EXPECT_GT(left_energy / signal.left.size(), 1e-3); // not mostly silence
    EXPECT_GT(difference, 1.0);                        // the channels differ (panning)
}

TEST(DemoSignal, TheArpeggioMovesFromTheLeftToTheRight) {
    // Between 300 Hz and 5 kHz, once a hi-hat has faded, only the plucked
    // notes sound (the kick's sine is far below, the snare far away in
    // time). Their power there shows the side they are on: the first note
    // is hard left, the right silent; the last notes lean right (pan 0.7 to
    // 0.8: a power ratio of (1 + pan) / (1 - pan), 5.7 to 9).
    const DemoSignal signal = make_demo_signal(48000);
    Spectrogram transform(4096);
    auto band_power = [&](const std::vector<float>& channel, double seconds) {
        const std::vector<double>& powers =
            transform.powers(channel, static_cast<std::size_t>(seconds * 48000));
        double sum = 0.0;
        for (std::size_t k = 300 * 4096 / 48000; k <= 5000 * 4096 / 48000; ++k)
            sum += powers[k];
        return sum;
    };
    const double first_left = band_power(signal.left, 0.175);
    const double first_right = band_power(signal.right, 0.175);
    EXPECT_GT(first_left, 1e-4);
    EXPECT_GT(first_left, 1000.0 * first_right);
    const double last_left = band_power(signal.left, 5.9);
    const double last_right = band_power(signal.right, 5.9);
    EXPECT_GT(last_right, 1e-5);
    EXPECT_GT(last_right, 4.0 * last_left);
}

TEST(DemoSignal, SameRateGivesTheSameSamples) {
    const DemoSignal a = make_demo_signal(44100);
    const DemoSignal b = make_demo_signal(44100);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(DemoSignal, EveryBeatStartsWithADrumHit) {
    // Kick or snare at every half second: the first 5 ms after each beat
    // are louder than the 5 ms before it.
    const DemoSignal signal = make_demo_signal(48000);
    const std::size_t window = 240;
    for (int beat = 1; beat < 12; ++beat) {
        std::size_t at = static_cast<std::size_t>(beat) * 24000;
        double before = 0.0, after = 0.0;
        for (std::size_t i = 0; i < window; ++i) {
            before += std::fabs(signal.left[at - window + i]);
            after += std::fabs(signal.left[at + i]);
        }
        EXPECT_GT(after, before) << "beat " << beat;
    }
}

TEST(VibratoDelayCurve, FollowsThePhaseModulatedSine) {
    // delay(n) = base + depth × (y + 1) / 2 with y = sin(θ + I sin(F θ)),
    // θ = n × 2π × rate / sample rate, worked out here directly.
    struct Case {
        double rate, delay, depth, factor, index;
    };
    const Case cases[] = {
        {2.0, 10.0, 5.0, 0.0, 0.0},
        {0.5, 20.0, 8.0, 2.0, 1.0},
        {5.5, 2.0, 2.5, 1.5, 0.4},
    };
    const int rate = 1000;
    for (const Case& c : cases) {
        const std::vector<double> curve =
            vibrato_delay_curve(rate, 3000, c.rate, c.delay, c.depth, c.factor, c.index);
        ASSERT_EQ(curve.size(), 3000u);
        for (std::size_t n = 0; n < curve.size(); n += 7) {
            double theta = static_cast<double>(n) * 2.0 * 3.141592653589793 * c.rate / rate;
            double y = std::sin(theta + c.index * std::sin(c.factor * theta));
            EXPECT_NEAR(curve[n], c.delay + c.depth * (y + 1.0) / 2.0, 1e-9) << n;
        }
    }
}

TEST(VibratoDelayCurve, BaseDelayHasTheStagesLowerBound) {
    // A delay below two sample periods is raised to two (the stage's rule);
    // at 1000 Hz that is 2 ms. With depth 0 the curve is flat.
    const std::vector<double> curve = vibrato_delay_curve(1000, 100, 3.0, 0.0, 0.0, 0.0, 0.0);
    for (double v : curve)
        EXPECT_DOUBLE_EQ(v, 2.0);
}

} // namespace
} // namespace pelorin::cli
