// The effects and oscillators leave out a sine whose value cannot change the
// result (vibrato depth ±0, FM index ±0, tremolo, chopper and panner width
// ±0). These tests run them against references written here from the
// defining formulas, which evaluate every sine in every frame, over a table
// of settings that switch between zero and non-zero values mid-stream, and
// require every output sample and the oscillators' angles to be equal bit for
// bit (signed zeros and NaNs included).

#include "dsp/delay_lines/FN_Fractional_Delay_Line_Linear_Interpolation.h"
#include "dsp/effects/FN_Chopper_Effect.h"
#include "dsp/effects/FN_Panner_Effect_Stereo.h"
#include "dsp/effects/FN_Tremolo_Effect.h"
#include "dsp/effects/FN_Vibrato_Delay_Effect.h"
#include "dsp/oscillators/FN_FM_Live_Oscillator.h"
#include "dsp/oscillators/FN_Live_Oscillator.h"
#include "dsp/oscillators/FN_Toothed_LFO.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Comparing bit patterns is stricter than == in two ways: 0.0 and -0.0 count as different, and a
// NaN equals another NaN only when sign and payload agree. With == every NaN sample would fail and
// a wrong zero sign would pass.
uint64_t bits(double x) {
    return std::bit_cast<uint64_t>(x);
}

// Live sine: the value is the sine of the angle before the step.
struct Reference_Live {
    double sample_period;
    double angle = 0.0;
    double increment;
    double offset;

    // The grouping (frequency × 2π) × period is part of the expected result. Multiplying in
    // another order can round differently in the last bit, and the angle adds that difference up
    // step by step.
    Reference_Live(double p, double frequency, double phase)
        : sample_period(p), increment((frequency * two_pi) * p), offset(two_pi * phase) {}
    // Only the increment changes; the angle stays, so a new frequency continues from the current
    // position.
    void set_frequency(double f) { increment = (f * two_pi) * sample_period; }
    // At most one turn is taken off per step, and an angle exactly equal to two_pi is kept. At a
    // rate of 1e308 the increment overflows to infinity: the first value is still the sine of the
    // offset, then the angle is infinite, subtracting 2π leaves it infinite, and later values are
    // NaN.
    double next() {
        const double v = std::sin(offset + angle);
        angle = angle + increment;
        if (angle > two_pi)
            angle = angle - two_pi;
        return v;
    }
    double next_unipolar() { return (next() + 1.0) * 0.5; }
};

// FM live sine: both sines always evaluated.
struct Reference_FM {
    double sample_period;
    double carrier_angle = 0.0;
    double carrier_increment;
    double factor = 0.0;
    double index = 0.0;
    double modulator_angle = 0.0;
    double modulator_increment = 0.0;
    double carrier_offset;
    double modulator_offset = 0.0;

    Reference_FM(double p, double frequency, double phase)
        : sample_period(p), carrier_increment((frequency * two_pi) * p),
          carrier_offset(two_pi * phase) {}
    // The modulator runs at factor times the carrier, so its increment has to be derived again
    // whenever the carrier's changes. Otherwise it would keep the old rate until the next
    // set_factor.
    void set_frequency(double f) {
        carrier_increment = (f * two_pi) * sample_period;
        modulator_increment = carrier_increment * factor;
    }
    // The modulator's offset scales with the factor as well: phase 0.25 gives a carrier offset of
    // π/2, and a factor of 2 then gives a modulator offset of π. Both running angles are left
    // alone, so a factor change in mid-stream does not restart them.
    void set_factor(double x) {
        factor = x;
        modulator_increment = carrier_increment * x;
        modulator_offset = x * carrier_offset;
    }
    // Both sines use the angles from before the step. The product index * m is formed even for an
    // index of 0, because it is not harmless in every case: once the modulator angle is infinite,
    // m is NaN, and 0 × NaN is NaN, which reaches the output.
    double next() {
        const double m = std::sin(modulator_offset + modulator_angle);
        const double y = std::sin((carrier_offset + carrier_angle) + index * m);
        carrier_angle = carrier_angle + carrier_increment;
        if (carrier_angle > two_pi)
            carrier_angle = carrier_angle - two_pi;
        modulator_angle = modulator_angle + modulator_increment;
        if (modulator_angle > two_pi)
            modulator_angle = modulator_angle - two_pi;
        return y;
    }
    double next_unipolar() { return (next() + 1.0) * 0.5; }
};

// A deterministic test signal with both signs, zeros and a few large values.
double signal(uint32_t n, uint32_t channel) {
    // Every 37th frame, frame 0 included, is a zero whose sign depends on the channel, so a gain
    // that loses the sign of zero is noticed. This test comes before the scaling by 1e6 below; the
    // two first coincide at frame 3737, beyond the 2076 frames of a run.
    if (n % 37 == 0)
        return channel == 0 ? 0.0 : -0.0;
    const double x = std::sin(0.0137 * n + 1.3 * channel) * 0.8 + 0.15 * std::cos(0.31 * n);
    return (n % 101 == 0) ? x * 1e6 : x;
}

// Settings that alternate segment by segment: each value list is walked
// cyclically, one entry per segment.
struct Schedule {
    std::string name;
    double rate;
    std::vector<double> amounts; // depth (s) or width, per segment
    std::vector<double> factors; // FM factor per segment (vibrato only)
    std::vector<double> indexes; // FM index per segment (vibrato only)
};

// Twelve is a multiple of 1, 2, 3, 4 and 6, so lists of these lengths go through whole cycles. In
// both_switching, with lengths 3, 3 and 4, the pattern of settings repeats only after all 12
// segments.
constexpr uint32_t kSegments = 12;
constexpr uint32_t kSegmentFrames = 173;
constexpr double kPeriod = 1.0 / 48000.0;

// The rows pair ordinary switching with values that decide whether a sine may be dropped. An index
// of 1e308 still gives a finite angle, since the modulator sine is at most 1 in size, whereas an
// infinite index gives NaN. That NaN ends with its segment because the index does not enter the
// angles; an infinite or NaN rate spoils the angles for the rest of the run.
const std::vector<Schedule>& vibrato_schedules() {
    static const std::vector<Schedule> s = {
        {"depth0_index0", 3.0, {0.0}, {0.0}, {0.0}},
        {"depth0_fm", 3.0, {0.0}, {2.0}, {1.5}},
        {"negative_zero_depth", 0.7, {-0.0}, {3.0}, {2.0}},
        {"depth_switching", 3.0, {0.0, 0.005, -0.0, 0.008, 0.0}, {2.0}, {1.5}},
        {"index_switching", 5.0, {0.004}, {2.0, 0.0, 3.0}, {0.0, 1.5, -0.0, 20.0}},
        {"both_switching", 10.0, {0.0, 0.003, 0.0}, {0.0, 20.0, 2.0}, {0.0, 0.0, 1.0, -0.0}},
        {"factor0_index_on", 1.0, {0.002, 0.0}, {0.0}, {1.5, 0.0}},
        {"rate0", 0.0, {0.0, 0.004}, {2.0}, {0.0, 1.5}},
        {"huge_index", 4.0, {0.0, 0.001}, {2.0}, {1e308, 0.0}},
        {"infinite_index", 4.0, {0.0, 0.001}, {2.0}, {inf, 0.0, nan_value}},
        {"overflowing_rate", 1e308, {0.0, 0.002}, {2.0, 0.0}, {0.0, 1.0}},
        {"nan_rate", nan_value, {0.0}, {1.0}, {0.0}},
    };
    return s;
}

// The factor and index lists are empty here, so tests using these rows may pass only the amounts
// to at().
const std::vector<Schedule>& width_schedules() {
    static const std::vector<Schedule> s = {
        {"width0", 4.0, {0.0}, {}, {}},
        {"negative_zero_width", 4.0, {-0.0}, {}, {}},
        {"width_switching", 4.0, {0.0, 0.7, -0.0, 1.0, 0.0, 0.3}, {}, {}},
        {"full_width", 20.0, {1.0}, {}, {}},
        {"rate0", 0.0, {0.0, 0.5}, {}, {}},
        {"overflowing_rate", 1e308, {0.0, 0.7}, {}, {}},
        {"nan_rate", nan_value, {0.0, 1.0}, {}, {}},
    };
    return s;
}

// The list must not be empty, as the remainder would then divide by zero. Segment 7 of the five
// depths in depth_switching takes entry 2, which is -0.0.
template <class T> T at(const std::vector<T>& v, uint32_t segment) {
    return v[segment % v.size()];
}

// The vibrato as the formulas define it, on a delay line of the library.
template <class Line> struct Reference_Vibrato {
    double depth = 0.01;
    double delay = 2.0 * kPeriod;
    Reference_FM lfo{kPeriod, 1.0, 0.0};
    // Both sides read through the same class of delay line, so interpolation is not what is being
    // compared. Given equal writes, a differing sample comes from a different read position or a
    // different order of reading and writing.
    Line line{1.0 / kPeriod, 5.0};

    // The delay has a floor of two sample periods. A request of 0.0 becomes 2 × kPeriod, while
    // 0.004 s, which is 192 samples, is kept.
    void set_delay(double d) { delay = (2.0 * kPeriod > d) ? 2.0 * kPeriod : d; }
};

// A skipped sine must still step its angles. With a depth of 0 a missed step would not show in the
// samples, so the angles are compared directly.
void expect_same_lfo(const FN_FM_Live_Oscillator& lfo, const Reference_FM& ref,
                     const std::string& where) {
    EXPECT_EQ(bits(lfo.get_carrier_angle()), bits(ref.carrier_angle)) << where;
    EXPECT_EQ(bits(lfo.get_modulator_angle()), bits(ref.modulator_angle)) << where;
}

} // namespace

TEST(SineSkipping, MonoVibratoMatchesTheFullFormulaBitForBit) {
    for (const Schedule& s : vibrato_schedules()) {
        // Each order of use has its own effect and its own reference, because every frame steps an
        // LFO and writes to a delay line. Sharing one between the two orders would step it twice
        // per frame.
        FN_Vibrato_Delay_Effect_Mono forward(kPeriod);
        FN_Vibrato_Delay_Effect_Mono split(kPeriod);
        Reference_Vibrato<FN_Fractional_Delay_Line_Linear_Interpolation_Mono> rf;
        Reference_Vibrato<FN_Fractional_Delay_Line_Linear_Interpolation_Mono> rs;
        for (auto* e : {&forward, &split}) {
            e->set_rate(s.rate);
            e->set_delay(0.004);
        }
        for (auto* r : {&rf, &rs}) {
            r->lfo.set_frequency(s.rate);
            r->set_delay(0.004);
        }
        uint32_t n = 0;
        for (uint32_t seg = 0; seg < kSegments; ++seg) {
            const double depth = at(s.amounts, seg);
            const double factor = at(s.factors, seg);
            const double index = at(s.indexes, seg);
            // Settings change without any reset, so a segment that needs the sine starts from the
            // angles left by one that may have skipped it.
            for (auto* e : {&forward, &split}) {
                e->set_depth(depth);
                e->set_fm_factor(factor);
                e->set_fm_index(index);
            }
            for (auto* r : {&rf, &rs}) {
                r->depth = depth;
                r->lfo.set_factor(factor);
                r->lfo.index = index;
            }
            for (uint32_t k = 0; k < kSegmentFrames; ++k, ++n) {
                const std::string where = s.name + " frame " + std::to_string(n);
                // Forward use: step, write, read at delay + v × depth.
                double x = signal(n, 0);
                forward.process_frame(&x);
                // With a delay of 0.004 s, a depth of 0.005 s and an LFO value of 0.5, m is 0.0025
                // and the read lies 0.0065 s, or 312 samples, back. With a depth of ±0 a finite
                // value leaves the delay as it is, but a NaN still makes the position NaN.
                const double m = rf.lfo.next_unipolar() * rf.depth;
                // The input is computed afresh because process_frame has already replaced x with
                // the output.
                rf.line.write_frame(signal(n, 0));
                double y = 0.0;
                rf.line.read_at_delay(&y, rf.delay + m);
                ASSERT_EQ(bits(x), bits(y)) << where;
                // Split use: step and read, then write.
                double out = 1.0;
                split.read_output(&out);
                const double v = rs.lfo.next_unipolar();
                // The two targets start with different values, so a read that left both untouched
                // would fail the comparison.
                double expected = 2.0;
                rs.line.read_at_delay(&expected, rs.delay + v * rs.depth);
                ASSERT_EQ(bits(out), bits(expected)) << where;
                // The write follows the read on both sides; swapping them on one side would shift
                // its delay by a sample.
                split.write_input(signal(n, 1));
                rs.line.write_frame(signal(n, 1));
            }
            expect_same_lfo(forward.get_lfo(), rf.lfo, s.name);
            expect_same_lfo(split.get_lfo(), rs.lfo, s.name);
        }
    }
}

TEST(SineSkipping, StereoVibratoMatchesTheFullFormulaBitForBit) {
    for (const Schedule& s : vibrato_schedules()) {
        FN_Vibrato_Delay_Effect_Stereo forward(kPeriod);
        FN_Vibrato_Delay_Effect_Stereo split(kPeriod);
        Reference_Vibrato<FN_Fractional_Delay_Line_Linear_Interpolation_Stereo> rf;
        Reference_Vibrato<FN_Fractional_Delay_Line_Linear_Interpolation_Stereo> rs;
        for (auto* e : {&forward, &split}) {
            e->set_rate(s.rate);
            // A delay of 0 puts this test on the two-sample floor, whereas the mono test works
            // above it.
            e->set_delay(0.0);
        }
        for (auto* r : {&rf, &rs}) {
            r->lfo.set_frequency(s.rate);
            r->set_delay(0.0);
        }
        uint32_t n = 0;
        for (uint32_t seg = 0; seg < kSegments; ++seg) {
            const double depth = at(s.amounts, seg);
            const double factor = at(s.factors, seg);
            const double index = at(s.indexes, seg);
            for (auto* e : {&forward, &split}) {
                e->set_depth(depth);
                e->set_fm_factor(factor);
                e->set_fm_index(index);
            }
            for (auto* r : {&rf, &rs}) {
                r->depth = depth;
                r->lfo.set_factor(factor);
                r->lfo.index = index;
            }
            for (uint32_t k = 0; k < kSegmentFrames; ++k, ++n) {
                const std::string where = s.name + " frame " + std::to_string(n);
                double l = signal(n, 0);
                double r = signal(n, 1);
                forward.process_frame(&l, &r);
                // One LFO step serves both channels, which are then read at the same position.
                const double m = rf.lfo.next_unipolar() * rf.depth;
                rf.line.write_frame(signal(n, 0), signal(n, 1));
                double el = 0.0;
                double er = 0.0;
                rf.line.read_at_delay(&el, &er, rf.delay + m);
                ASSERT_EQ(bits(l), bits(el)) << where;
                ASSERT_EQ(bits(r), bits(er)) << where;

                split.read_output(&l, &r);
                const double v = rs.lfo.next_unipolar();
                rs.line.read_at_delay(&el, &er, rs.delay + v * rs.depth);
                ASSERT_EQ(bits(l), bits(el)) << where;
                ASSERT_EQ(bits(r), bits(er)) << where;
                // The channels are swapped here, so the split line holds other contents than the
                // forward one.
                split.write_input(signal(n, 1), signal(n, 0));
                rs.line.write_frame(signal(n, 1), signal(n, 0));
            }
            expect_same_lfo(forward.get_lfo(), rf.lfo, s.name);
            expect_same_lfo(split.get_lfo(), rs.lfo, s.name);
        }
    }
}

TEST(SineSkipping, FMOscillatorWithoutIndexMatchesTheFullFormulaBitForBit) {
    // Phases whose carrier offset is +0, −0 or neither; values of both
    // operations compared in turn.
    for (const double phase : {0.0, -0.0, 0.25, -0.5}) {
        for (const Schedule& s : vibrato_schedules()) {
            FN_FM_Live_Oscillator lfo(kPeriod, s.rate, phase);
            Reference_FM ref(kPeriod, s.rate, phase);
            uint32_t n = 0;
            for (uint32_t seg = 0; seg < kSegments; ++seg) {
                lfo.set_fm_factor(at(s.factors, seg));
                lfo.set_fm_index(at(s.indexes, seg));
                ref.set_factor(at(s.factors, seg));
                ref.index = at(s.indexes, seg);
                for (uint32_t k = 0; k < kSegmentFrames; ++k, ++n) {
                    // Either operation must step the oscillator exactly once. As a segment has 173
                    // frames, an odd number, successive segments begin with different operations.
                    const double a = (n % 2 == 0) ? lfo.next_value() : lfo.next_unipolar_value();
                    const double b = (n % 2 == 0) ? ref.next() : ref.next_unipolar();
                    ASSERT_EQ(bits(a), bits(b)) << s.name << " phase " << phase << " step " << n;
                }
                expect_same_lfo(lfo, ref, s.name);
            }
        }
    }
}

TEST(SineSkipping, TremoloMatchesTheFullFormulaBitForBit) {
    for (const Schedule& s : width_schedules()) {
        FN_Tremolo_Effect_Mono mono(kPeriod);
        FN_Tremolo_Effect_Stereo stereo(kPeriod);
        mono.set_rate(s.rate);
        stereo.set_rate(s.rate);
        // The starting 1 Hz is replaced before the first frame; the angle is still 0 then, so only
        // the increment counts.
        Reference_Live rm(kPeriod, 1.0, 0.0);
        Reference_Live rs(kPeriod, 1.0, 0.0);
        rm.set_frequency(s.rate);
        rs.set_frequency(s.rate);
        uint32_t n = 0;
        for (uint32_t seg = 0; seg < kSegments; ++seg) {
            const double width = at(s.amounts, seg);
            mono.set_width(width);
            stereo.set_width(width);
            const double offset = 1.0 - width;
            for (uint32_t k = 0; k < kSegmentFrames; ++k, ++n) {
                const std::string where = s.name + " frame " + std::to_string(n);
                double x = signal(n, 0);
                mono.process_frame(&x);
                // A width of 0.7 moves the gain between 0.3 and 1. A width of ±0 gives exactly 1
                // for any finite LFO value, which is when the sine may be left out; a NaN value
                // still gives a NaN gain.
                const double gm = rm.next_unipolar() * width + offset;
                ASSERT_EQ(bits(x), bits(signal(n, 0) * gm)) << where;

                double l = signal(n, 0);
                double r = signal(n, 1);
                stereo.process_frame(&l, &r);
                const double gs = rs.next_unipolar() * width + offset;
                ASSERT_EQ(bits(l), bits(signal(n, 0) * gs)) << where;
                ASSERT_EQ(bits(r), bits(gs * signal(n, 1))) << where;
            }
            EXPECT_EQ(bits(mono.get_lfo().get_angle()), bits(rm.angle)) << s.name;
            EXPECT_EQ(bits(stereo.get_lfo().get_angle()), bits(rs.angle)) << s.name;
        }
    }
}

TEST(SineSkipping, ChopperMatchesTheFullFormulaBitForBit) {
    for (const Schedule& s : width_schedules()) {
        FN_Chopper_Effect_Mono mono(kPeriod);
        FN_Chopper_Effect_Stereo stereo(kPeriod);
        mono.set_rate(s.rate);
        stereo.set_rate(s.rate);
        Reference_Live rm(kPeriod, 1.0, 0.0);
        Reference_Live rs(kPeriod, 1.0, 0.0);
        rm.set_frequency(s.rate);
        rs.set_frequency(s.rate);
        uint32_t n = 0;
        for (uint32_t seg = 0; seg < kSegments; ++seg) {
            const double width = at(s.amounts, seg);
            mono.set_width(width);
            stereo.set_width(width);
            const double offset = 1.0 - width;
            for (uint32_t k = 0; k < kSegmentFrames; ++k, ++n) {
                const std::string where = s.name + " frame " + std::to_string(n);
                double x = signal(n, 0);
                mono.process_frame(&x);
                // The sine is stored because the formula uses it twice, and a second call to
                // next() would step the angle again.
                const double sm = rm.next();
                // The shape is 0 at a sine of -1, 0.88972 at both 0 and 1, and peaks at 0.5, where
                // 0.44486 × 2.25 = 1.000935. At full width the gain therefore goes slightly above
                // 1.
                const double gm = 0.44486 * ((1.0 - sm) * sm + 2.0) * width + offset;
                ASSERT_EQ(bits(x), bits(signal(n, 0) * gm)) << where;

                double l = signal(n, 0);
                double r = signal(n, 1);
                stereo.process_frame(&l, &r);
                const double ss = rs.next();
                const double gs = 0.44486 * ((1.0 - ss) * ss + 2.0) * width + offset;
                ASSERT_EQ(bits(l), bits(signal(n, 0) * gs)) << where;
                ASSERT_EQ(bits(r), bits(gs * signal(n, 1))) << where;
            }
            // The cast is unchecked, so it is valid only while the chopper's LFO really is an
            // FN_Toothed_LFO. The angle to compare belongs to the oscillator inside it.
            const auto& toothed_mono = static_cast<const FN_Toothed_LFO&>(mono.get_lfo());
            const auto& toothed_stereo = static_cast<const FN_Toothed_LFO&>(stereo.get_lfo());
            EXPECT_EQ(bits(toothed_mono.get_oscillator().get_angle()), bits(rm.angle)) << s.name;
            EXPECT_EQ(bits(toothed_stereo.get_oscillator().get_angle()), bits(rs.angle)) << s.name;
        }
    }
}

TEST(SineSkipping, PannerMatchesTheFullFormulaBitForBit) {
    for (const Schedule& s : width_schedules()) {
        FN_Panner_Effect_Stereo panner(kPeriod);
        panner.set_rate(s.rate);
        Reference_Live ref(kPeriod, 1.0, 0.0);
        ref.set_frequency(s.rate);
        uint32_t n = 0;
        for (uint32_t seg = 0; seg < kSegments; ++seg) {
            const double w = at(s.amounts, seg);
            panner.set_width(w);
            for (uint32_t k = 0; k < kSegmentFrames; ++k, ++n) {
                double l = signal(n, 0);
                double r = signal(n, 1);
                panner.process_frame(&l, &r);
                // One value drives both gains in opposite directions. At width 0.7, v = 0 gives 1
                // on the left and 0.3 on the right, v = 1 the reverse, and v = 0.5 gives 0.65 on
                // both.
                const double v = ref.next_unipolar();
                ASSERT_EQ(bits(l), bits((1.0 - w * v) * signal(n, 0))) << s.name << " " << n;
                ASSERT_EQ(bits(r), bits(((v - 1.0) * w + 1.0) * signal(n, 1)))
                    << s.name << " " << n;
            }
            EXPECT_EQ(bits(panner.get_lfo().get_angle()), bits(ref.angle)) << s.name;
        }
    }
}

TEST(SineSkipping, SkippedValuesAdvanceLikeEvaluatedOnes) {
    // skip_value leaves the oscillators exactly where a value operation does.
    FN_Live_Oscillator live_a(kPeriod, 7.0, 0.1);
    FN_Live_Oscillator live_b(kPeriod, 7.0, 0.1);
    FN_FM_Live_Oscillator fm_a(kPeriod, 9.0, 0.0);
    FN_FM_Live_Oscillator fm_b(kPeriod, 9.0, 0.0);
    fm_a.set_fm_factor(3.0);
    fm_b.set_fm_factor(3.0);
    fm_a.set_fm_index(2.0);
    fm_b.set_fm_index(2.0);
    // At 48 kHz, 20000 steps are about 2.9 turns at 7 Hz, 3.75 at 9 Hz and 11.25 for the modulator
    // at 27 Hz, so each angle wraps several times.
    for (int n = 0; n < 20000; ++n) {
        // Only the skipping oscillators are asked this, so the equal angles at the end also show
        // that asking does not move them.
        ASSERT_TRUE(live_a.next_value_is_finite());
        ASSERT_TRUE(fm_a.next_value_is_finite());
        live_a.skip_value();
        live_b.next_value();
        fm_a.skip_value();
        fm_b.next_unipolar_value();
    }
    EXPECT_EQ(bits(live_a.get_angle()), bits(live_b.get_angle()));
    EXPECT_EQ(bits(fm_a.get_carrier_angle()), bits(fm_b.get_carrier_angle()));
    EXPECT_EQ(bits(fm_a.get_modulator_angle()), bits(fm_b.get_modulator_angle()));
    // Angles that cannot give a number are reported.
    FN_Live_Oscillator overflowing(kPeriod, 1e308, 0.0);
    // The angle starts at 0 and the first value would still be a number; one step is needed to
    // carry the angle to infinity.
    overflowing.skip_value();
    EXPECT_FALSE(overflowing.next_value_is_finite());
    FN_FM_Live_Oscillator infinite_index(kPeriod, 1.0, 0.0);
    // No step is needed here: the modulator sine starts at 0, and infinity × 0 is already NaN.
    infinite_index.set_fm_index(inf);
    EXPECT_FALSE(infinite_index.next_value_is_finite());
}
