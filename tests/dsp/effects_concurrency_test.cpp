// The setters the engine's parameter listener calls (width, base delay,
// depth) run on another thread while the audio thread processes. The effects
// stay race-free (ThreadSanitizer runs this program) and every frame stays
// consistent: one gain for both channels, delays inside the ring.

#include "dsp/effects/FN_Chopper_Effect.h"
#include "dsp/effects/FN_Panner_Effect_Stereo.h"
#include "dsp/effects/FN_Tremolo_Effect.h"
#include "dsp/effects/FN_Vibrato_Delay_Effect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

// Runs set(i) over and over on another thread while process() runs here.
template <class Setter, class Process> void while_setting(Setter set, Process process) {
    std::atomic<bool> done{false};
    std::thread listener([&] {
        for (unsigned i = 0; !done.load(std::memory_order_relaxed); ++i) {
            set(i);
        }
    });
    process();
    done.store(true, std::memory_order_relaxed);
    listener.join();
}

constexpr int frames = 20000;

} // namespace

TEST(EffectConcurrency, VibratoDelayAndDepthChangeWhileProcessing) {
    const double p = 1.0 / 44100.0;
    FN_Vibrato_Delay_Effect_Stereo vibrato(p);
    vibrato.set_rate(5.0);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> in(frames);
    for (double& x : in) {
        x = d(rng);
    }
    while_setting(
        [&](unsigned i) {
            vibrato.set_delay(i % 2 ? 4.5 : 0.0);
            vibrato.set_depth(i % 3 ? 0.5 : 0.0);
        },
        [&] {
            for (double x : in) {
                double l = x, r = x;
                vibrato.process_frame(&l, &r);
                ASSERT_TRUE(std::fabs(l) <= 1.0 + 1e-12) << l;
                ASSERT_EQ(l, r) << "both channels read at one delay";
            }
        });
}

TEST(EffectConcurrency, WidthChangesWhileProcessing) {
    const double p = 1.0 / 44100.0;
    FN_Tremolo_Effect_Stereo tremolo(p);
    FN_Chopper_Effect_Stereo chopper(p);
    FN_Panner_Effect_Stereo panner(p);
    tremolo.set_width(0.25);
    chopper.set_width(0.25);
    panner.set_width(0.25);
    tremolo.set_rate(7.0);
    chopper.set_rate(7.0);
    panner.set_rate(7.0);
    while_setting(
        [&](unsigned i) {
            const double w = i % 2 ? 0.25 : 0.75;
            tremolo.set_width(w);
            chopper.set_width(w);
            panner.set_width(w);
        },
        [&] {
            for (int n = 0; n < frames; ++n) {
                // A frame may pair the new width with the old offset: the gain
                // then lies within v × 0.75 + 0.75, never below 0.
                double l = 1.0, r = 1.0;
                tremolo.process_frame(&l, &r);
                ASSERT_EQ(l, r);
                ASSERT_TRUE(l >= 0.0 && l <= 1.5) << l;
                l = 1.0;
                r = 1.0;
                chopper.process_frame(&l, &r);
                ASSERT_EQ(l, r);
                ASSERT_TRUE(l >= 0.0 && l <= 1.5 * 1.000935) << l;
                l = 1.0;
                r = 1.0;
                panner.process_frame(&l, &r);
                // The panner reads its width once per frame: the gains add up
                // to 2 − width for one of the two widths.
                const double sum = l + r;
                ASSERT_TRUE(std::fabs(sum - 1.75) < 1e-15 || std::fabs(sum - 1.25) < 1e-15) << sum;
            }
        });
}
