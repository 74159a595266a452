// The block forms (oscillator values taken ahead, vibrato runs, effect gains,
// delay-line cursors) against the frame-by-frame forms that evaluate every
// sine: every sample and every later state bit for bit, over settings that
// make sines skippable (zero depth, width, index or increment, signed zeros)
// and settings that must not be skipped (NaN, infinities, huge values), in
// runs of uneven lengths.

#include "dsp/delay_lines/FN_Fractional_Delay_Line_Linear_Interpolation.h"
#include "dsp/effects/FN_Chopper_Effect.h"
#include "dsp/effects/FN_LFO_Values.h"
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
#include <random>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// One frame at 48 kHz, in seconds. The oscillators and effects below are built from this period,
// while the delay lines in the last test take the rate of 48000 itself.
constexpr double kPeriod = 1.0 / 48000.0;

// The bits of a value; every NaN counts as one value (which NaN an operation
// on two NaNs gives depends on the order the compiler picks for its operands,
// and no result depends on it).
uint64_t bits(double x) {
    // Comparing bits instead of values keeps 0.0 and -0.0 apart, which == would call equal, and
    // lets a NaN match a NaN, which == never does.
    return std::isnan(x) ? 0x7FF8000000000000u : std::bit_cast<uint64_t>(x);
}

// Run lengths that cross every boundary of the engine's 64-frame runs.
const std::vector<uint32_t> kRuns = {1, 64, 17, 0, 63, 65, 130, 3};

// Values an oscillator setting takes in turn: skippable zeros of both signs,
// ordinary values, and values whose sines can be NaN or infinite.
const std::vector<double> kScales = {0.0, -0.0, 0.37, 0.0, 1e30, -0.0, kNaN, 0.0, kInf, 0.8};
// There are eight rates and ten scales, so a test that walks both lists with one counter meets a
// new pairing for 40 settings before the pairs repeat.
const std::vector<double> kRates = {3.0, 0.0, -0.0, 7.5, 0.0, 1e300, kNaN, 2.0};

// The generator is seeded by the caller, so a failing sample turns up again at the same place on
// the next run. Values lie in [-1, 1).
std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = d(generator);
    return x;
}

// One oscillator is advanced by whole runs and its twin by single steps. Each run takes 3n steps
// from both: n plain values, n unipolar values and n skipped ones, so the twins must be asked in
// that same order to stay in phase.
TEST(BlockForms, LiveOscillatorValuesMatchStepByStep) {
    for (double rate : kRates) {
        FN_Live_Oscillator block(kPeriod, 1.0, 0.25);
        FN_Live_Oscillator step(kPeriod, 1.0, 0.25);
        block.set_frequency(rate);
        step.set_frequency(rate);
        for (uint32_t n : kRuns) {
            // For the run of length 0 the vectors are empty and data() may be null. The fills must
            // then write nothing and leave the angle where it was.
            std::vector<double> v(n), u(n);
            block.fill_values(v.data(), n);
            block.fill_unipolar_values(u.data(), n);
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(bits(v[i]), bits(step.next_value())) << "rate " << rate;
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(bits(u[i]), bits(step.next_unipolar_value())) << "rate " << rate;
            // Skipping gives no values to compare, so its effect shows only in the angle checked
            // below and in the values of the next run.
            block.skip_values(n);
            for (uint32_t i = 0; i < n; ++i)
                step.next_value();
            // The angle is compared as well as the values because a wrong angle can hide behind
            // right values for a while, and would carry into the runs that follow.
            ASSERT_EQ(bits(block.get_angle()), bits(step.get_angle())) << "rate " << rate;
        }
    }
}

// This crosses 8 rates, 10 indexes and 3 factors, 240 settings in all, each with a new pair of
// oscillators so that a NaN angle from one setting cannot leak into the next.
TEST(BlockForms, FmOscillatorValuesMatchStepByStep) {
    for (double rate : kRates)
        for (double index : kScales)
            for (double factor : {0.0, 2.0, 1e300}) {
                FN_FM_Live_Oscillator block(kPeriod, rate, 0.0);
                FN_FM_Live_Oscillator step(kPeriod, rate, 0.0);
                // Both twins go through the same setter calls in the same order, so a later
                // difference can come only from the block calls.
                for (FN_FM_Live_Oscillator* o : {&block, &step}) {
                    o->set_fm_factor(factor);
                    o->set_fm_index(index);
                }
                for (uint32_t n : kRuns) {
                    std::vector<double> v(n);
                    block.fill_unipolar_values(v.data(), n);
                    for (uint32_t i = 0; i < n; ++i)
                        ASSERT_EQ(bits(v[i]), bits(step.next_unipolar_value()))
                            << rate << " " << index << " " << factor;
                    block.skip_values(n);
                    for (uint32_t i = 0; i < n; ++i)
                        step.next_value();
                    // Both angles are checked because a zero index makes the modulator's sine
                    // irrelevant to the output, yet its angle must still advance: the index may be
                    // non-zero in a later run.
                    ASSERT_EQ(bits(block.get_carrier_angle()), bits(step.get_carrier_angle()));
                    ASSERT_EQ(bits(block.get_modulator_angle()), bits(step.get_modulator_angle()));
                }
            }
}

// Two FM oscillators and a toothed LFO whose runs share one loop over their
// steps and two sine batches, as the engine takes them, against step-by-step
// values: where the scale is non-zero the value itself, and always the value
// times the scale (all that a skipped run must keep). The settings change
// between runs, so skipped, constant, unmodulated and full runs meet in one
// batch.
TEST(BlockForms, OscillatorsSharingBatchesMatchStepByStep) {
    // Each oscillator has a twin that is stepped singly. The pairs live through all 28 runs, so an
    // angle left wrong by one run spoils the runs after it.
    FN_FM_Live_Oscillator a(kPeriod, 3.0, 0.0), a_step(kPeriod, 3.0, 0.0);
    FN_FM_Live_Oscillator b(kPeriod, 0.7, 0.0), b_step(kPeriod, 0.7, 0.0);
    FN_Toothed_LFO c(kPeriod, 4.0, 0.0), c_step(kPeriod, 4.0, 0.0);
    using FmValues = fn_lfo_values::RunValues<true, FN_FM_Live_Oscillator>;
    using ToothedValues = fn_lfo_values::RunValues<false, FN_Toothed_LFO>;
    std::size_t setting = 0;
    for (int round = 0; round < 4; ++round)
        for (uint32_t n : {64u, 17u, 1u, 64u, 63u, 0u, 40u}) {
            // The offsets give the three oscillators different cases in one run. At setting 0 the
            // scales are 0.0, 1e30 and 0.0, the indexes -0.0 and 0.37, and the rates 3.0, 7.5 and
            // 1e300, so runs that may be skipped share the batches with one that may not.
            const double a_scale = kScales[setting % kScales.size()];
            const double b_scale = kScales[(setting + 4) % kScales.size()];
            const double c_scale = kScales[(setting + 7) % kScales.size()];
            for (FN_FM_Live_Oscillator* o : {&a, &a_step}) {
                o->set_frequency(kRates[setting % kRates.size()]);
                o->set_fm_factor(2.0);
                o->set_fm_index(kScales[(setting + 1) % kScales.size()]);
            }
            for (FN_FM_Live_Oscillator* o : {&b, &b_step}) {
                o->set_frequency(kRates[(setting + 3) % kRates.size()]);
                o->set_fm_factor(3.0);
                o->set_fm_index(kScales[(setting + 2) % kScales.size()]);
            }
            for (FN_Toothed_LFO* o : {&c, &c_step}) {
                o->set_frequency(kRates[(setting + 5) % kRates.size()]);
            }
            // The counter moves on before the checks, so a failure message names a setting one
            // higher than the index its values were taken from.
            ++setting;
            // The batches are new for each run and declared before the three run objects that are
            // given them, so they outlive those objects.
            SineBatch first, second;
            FmValues av(a, n, a_scale, first, second);
            FmValues bv(b, n, b_scale, first, second);
            ToothedValues cv(c, n, c_scale, first, second);
            // The stepping state is held in local objects for the length of the loop and handed
            // back through take_steps, which has to come before the first batch is evaluated.
            auto as = av.steps();
            auto bs = bv.steps();
            auto cs = cv.steps();
            for (uint32_t i = 0; i < n; ++i) {
                as.step(i);
                bs.step(i);
                cs.step(i);
            }
            av.take_steps(as);
            bv.take_steps(bs);
            cv.take_steps(cs);
            // The order matters from here: the first batch is evaluated, modulate follows on all
            // three, then the second batch is evaluated, and only then are values read. Evaluating
            // once for all three is what makes the batches shared.
            first.evaluate();
            av.modulate();
            bv.modulate();
            cv.modulate();
            second.evaluate();
            const auto check = [&](double got, double want, double scale, uint32_t i) {
                // Both 0.0 and -0.0 fail this test and go on to the product alone. A NaN scale
                // passes it, since NaN != 0.0 is true, so its values are compared in full.
                if (scale != 0.0) {
                    ASSERT_EQ(bits(got), bits(want)) << "setting " << setting << " step " << i;
                }
                // The product still limits what a skipped run may give. With scale 0.0, 0.3 may
                // stand in for 0.8, as both products are 0.0, but -0.3 may not, as its product is
                // -0.0, and neither may a NaN or an infinity.
                ASSERT_EQ(bits(got * scale), bits(want * scale))
                    << "setting " << setting << " step " << i;
            };
            for (uint32_t i = 0; i < n; ++i) {
                // The twins are stepped for each frame even when the scale is zero, which keeps
                // their angles level with the block side. The runs made with true are matched to
                // unipolar values, the one made with false to plain values.
                check(av.value(i), a_step.next_unipolar_value(), a_scale, i);
                check(bv.value(i), b_step.next_unipolar_value(), b_scale, i);
                check(cv.value(i), c_step.next_value(), c_scale, i);
            }
            // These hold for skipped runs too: leaving out a sine must not leave out the advance
            // of the angle.
            ASSERT_EQ(bits(a.get_carrier_angle()), bits(a_step.get_carrier_angle()));
            ASSERT_EQ(bits(a.get_modulator_angle()), bits(a_step.get_modulator_angle()));
            ASSERT_EQ(bits(b.get_carrier_angle()), bits(b_step.get_carrier_angle()));
            ASSERT_EQ(bits(b.get_modulator_angle()), bits(b_step.get_modulator_angle()));
            ASSERT_EQ(bits(c.get_oscillator().get_angle()),
                      bits(c_step.get_oscillator().get_angle()));
        }
}

// A caller may rely on a true answer, so the cases below that could produce a NaN or an infinity
// must answer false.
TEST(BlockForms, FiniteValuesAreOnlyPromisedWhenTheyAre) {
    FN_FM_Live_Oscillator o(kPeriod, 3.0, 0.0);
    o.set_fm_factor(2.0);
    o.set_fm_index(1.5);
    EXPECT_TRUE(o.next_values_finite(64));
    // An infinite index can make the carrier's argument infinite, and the sine of an infinity is
    // NaN.
    o.set_fm_index(kInf);
    EXPECT_FALSE(o.next_values_finite(64));
    // The index goes back to 0.0 first, so that the NaN frequency is the only cause left for the
    // false answer.
    o.set_fm_index(0.0);
    o.set_frequency(kNaN);
    EXPECT_FALSE(o.next_values_finite(64));
    // The frequency 1e308 is itself finite, so checking the settings alone for NaN and infinity
    // would not be enough.
    FN_Live_Oscillator l(kPeriod, 1e308, 0.0);
    EXPECT_FALSE(l.next_values_finite(64)); // the angle could overflow on the way
}

// A vibrato through its run against process_frame / read_output, with the
// depth, delay and oscillator settings changed between runs.
TEST(BlockForms, VibratoRunsMatchFrameByFrame) {
    // Interleaved stereo: 4000 samples make 2000 frames. The mono pair uses the left channel only.
    const std::vector<double> input = noise(4000, 3);
    FN_Vibrato_Delay_Effect_Stereo block(kPeriod), frame(kPeriod);
    FN_Vibrato_Delay_Effect_Mono mono_block(kPeriod), mono_frame(kPeriod);
    std::size_t at = 0;
    std::size_t setting = 0;
    for (int round = 0; round < 3; ++round)
        for (uint32_t n : kRuns) {
            // Scaled depths run from zero through 0.37 × 0.002 = 0.00074 to huge, NaN and infinite
            // ones. The three lists are read at different places or have different lengths, so the
            // awkward values do not always fall together.
            const double depth = kScales[setting % kScales.size()] * 0.002;
            const double rate = kRates[setting % kRates.size()];
            const double index = kScales[(setting + 3) % kScales.size()];
            // Every fourth setting gives a NaN delay; the others grow by a millisecond per
            // setting, up to 0.023 at setting 23, the last of the 24 runs.
            const double delay = (setting % 4 == 0) ? kNaN : 0.001 * static_cast<double>(setting);
            ++setting;
            block.set_depth(depth);
            frame.set_depth(depth);
            mono_block.set_depth(depth);
            mono_frame.set_depth(depth);
            block.set_delay(delay);
            frame.set_delay(delay);
            mono_block.set_delay(delay);
            mono_frame.set_delay(delay);
            for (auto* v : {&block, &frame}) {
                v->set_rate(rate);
                v->set_fm_factor(1.5);
                v->set_fm_index(index);
            }
            for (auto* v : {&mono_block, &mono_frame}) {
                v->set_rate(rate);
                v->set_fm_factor(1.5);
                v->set_fm_index(index);
            }
            if (at + 2 * n > input.size())
                at = 0;
            const double* x = input.data() + at;
            at += 2 * n;
            // The frames live outside the runs and are used again by each piece, so begin has to
            // ready them for the piece's own length before a frame is read.
            std::vector<FN_Vibrato_Delay_Effect_Stereo::Run::Frames> frames(1);
            std::vector<FN_Vibrato_Delay_Effect_Mono::Run::Frames> mono_frames(1);
            // A run of 130 becomes pieces of 64, 64 and 2, each with new Run objects that must
            // carry on from the state the last piece left in the effect. A run of 0 makes no piece
            // and must change nothing.
            for (uint32_t start = 0; start < n; start += 64) {
                const uint32_t k = std::min<uint32_t>(64, n - start);
                FN_Vibrato_Delay_Effect_Stereo::Run run(block);
                FN_Vibrato_Delay_Effect_Mono::Run mono_run(mono_block);
                run.begin(frames[0], k);
                mono_run.begin(mono_frames[0], k);
                for (uint32_t i = 0; i < k; ++i) {
                    const double in_l = x[2 * (start + i)];
                    const double in_r = x[2 * (start + i) + 1];
                    // Stereo: alternate the feedback use and the forward use.
                    double l = in_l, r = in_r;
                    // The pair starts as the input because process_frame below takes it as an
                    // argument and returns the output; on even frames it is simply replaced.
                    fn_stereo::Pair p{in_l, in_r};
                    if ((start + i) % 2 == 0) {
                        // The read comes before the write, and the write takes in_l and in_r,
                        // because l and r hold the output by then.
                        frame.read_output(&l, &r);
                        frame.write_input(in_l, in_r);
                        p = run.read_output(frames[0], i);
                        run.write_input(fn_stereo::Pair{in_l, in_r});
                    } else {
                        frame.process_frame(&l, &r);
                        p = run.process_frame(frames[0], i, p);
                    }
                    ASSERT_EQ(bits(p[0]), bits(l)) << "setting " << setting << " frame " << i;
                    ASSERT_EQ(bits(p[1]), bits(r)) << "setting " << setting << " frame " << i;
                    // The mono pair runs on the left input through process_frame on every frame,
                    // with s for the single-frame side and t for the run side.
                    double s = in_l, t = in_l;
                    mono_frame.process_frame(&s);
                    t = mono_run.process_frame(mono_frames[0], i, t);
                    ASSERT_EQ(bits(t), bits(s)) << "setting " << setting << " frame " << i;
                }
            }
            // By now the runs of all pieces are out of scope, so these checks read the state left
            // in the effects themselves.
            ASSERT_EQ(bits(block.get_lfo().get_carrier_angle()),
                      bits(frame.get_lfo().get_carrier_angle()));
            ASSERT_EQ(bits(block.get_lfo().get_modulator_angle()),
                      bits(frame.get_lfo().get_modulator_angle()));
            // Equal positions here matter to the next run: being one slot off would shift all
            // later reads by a frame.
            ASSERT_EQ(block.get_delay_line().get_write_index(),
                      frame.get_delay_line().get_write_index());
            ASSERT_EQ(block.get_delay_line().get_previous_index(),
                      frame.get_delay_line().get_previous_index());
            ASSERT_EQ(bits(mono_block.get_lfo().get_carrier_angle()),
                      bits(mono_frame.get_lfo().get_carrier_angle()));
        }
}

// Tremolo, chopper and panner gains taken ahead against process_frame.
template <class Effect, class Apply> void check_effect_gains(const char* name, Apply apply_run) {
    // Effect must be built from a period and offer set_width, set_rate, process_frame and get_lfo.
    // Each run replays this input from its start, which is enough because the state compared at
    // the end is the LFO's.
    const std::vector<double> input = noise(2000, 11);
    Effect block(kPeriod), frame(kPeriod);
    std::size_t setting = 0;
    for (uint32_t n : kRuns)
        for (int round = 0; round < 2; ++round) {
            const double width = kScales[setting % kScales.size()];
            const double rate = kRates[(setting + round) % kRates.size()];
            ++setting;
            for (Effect* e : {&block, &frame}) {
                e->set_width(width);
                e->set_rate(rate);
            }
            for (uint32_t start = 0; start < n; start += 64) {
                const uint32_t k = std::min<uint32_t>(64, n - start);
                // Both buffers start from the same interleaved frames and are changed in place:
                // want frame by frame through process_frame, got in a single call to apply_run.
                std::vector<double> got(2 * k), want(2 * k);
                for (uint32_t i = 0; i < k; ++i) {
                    want[2 * i] = got[2 * i] = input[2 * (start + i)];
                    want[2 * i + 1] = got[2 * i + 1] = input[2 * (start + i) + 1];
                    frame.process_frame(&want[2 * i], &want[2 * i + 1]);
                }
                // The callback must take exactly k gains, at most 64, and apply them to k stereo
                // frames. Taking more or fewer would move the LFO away from its twin.
                apply_run(block, got.data(), k);
                for (uint32_t i = 0; i < 2 * k; ++i)
                    ASSERT_EQ(bits(got[i]), bits(want[i]))
                        << name << " width " << width << " rate " << rate << " sample " << i;
            }
            // The angle must agree even when the width is zero and the gains do not depend on the
            // LFO.
            ASSERT_EQ(bits(block.get_lfo().get_angle()), bits(frame.get_lfo().get_angle())) << name;
        }
}

TEST(BlockForms, EffectGainsMatchFrameByFrame) {
    // The lambda is generic over the effect type. Its array holds 64 gains, which suffices because
    // the caller cuts runs into pieces of at most 64 frames.
    auto gain_run = [](auto& effect, double* lr, uint32_t k) {
        double g[64];
        effect.next_gains(g, k);
        for (uint32_t i = 0; i < k; ++i)
            effect.apply_gain(g[i], &lr[2 * i], &lr[2 * i + 1]);
    };
    check_effect_gains<FN_Tremolo_Effect_Stereo>("tremolo", gain_run);
    // Panning needs a gain for each channel, so two arrays are filled by one call, where the
    // tremolo applies one gain to both channels.
    check_effect_gains<FN_Panner_Effect_Stereo>("panner", [](auto& effect, double* lr, uint32_t k) {
        double gl[64], gr[64];
        effect.next_gains(gl, gr, k);
        for (uint32_t i = 0; i < k; ++i)
            effect.apply_gains(gl[i], gr[i], &lr[2 * i], &lr[2 * i + 1]);
    });
}

// The chopper's LFO is the toothed one; its mono twin shares the gain code
// with the tremolo's mono twin, checked here too.
TEST(BlockForms, ChopperAndMonoGainsMatchFrameByFrame) {
    const std::vector<double> input = noise(600, 5);
    FN_Chopper_Effect_Stereo block(kPeriod), frame(kPeriod);
    FN_Chopper_Effect_Mono mono_block(kPeriod), mono_frame(kPeriod);
    FN_Tremolo_Effect_Mono trem_block(kPeriod), trem_frame(kPeriod);
    std::size_t setting = 0;
    for (uint32_t n : kRuns) {
        const double width = kScales[setting % kScales.size()];
        const double rate = kRates[setting % kRates.size()];
        ++setting;
        block.set_width(width);
        frame.set_width(width);
        mono_block.set_width(width);
        mono_frame.set_width(width);
        trem_block.set_width(width);
        trem_frame.set_width(width);
        block.set_rate(rate);
        frame.set_rate(rate);
        mono_block.set_rate(rate);
        mono_frame.set_rate(rate);
        trem_block.set_rate(rate);
        trem_frame.set_rate(rate);
        for (uint32_t start = 0; start < n; start += 64) {
            const uint32_t k = std::min<uint32_t>(64, n - start);
            double g[64], gm[64], gt[64];
            // Each effect has its own LFO, so each takes its own gains. They are taken for the
            // whole piece before any audio is touched, which works only because a gain does not
            // depend on the input.
            block.next_gains(g, k);
            mono_block.next_gains(gm, k);
            trem_block.next_gains(gt, k);
            for (uint32_t i = 0; i < k; ++i) {
                // The input is read as overlapping pairs here, not as interleaved frames: the
                // right sample of one frame is the left sample of the next. The longest run
                // reaches index 130, well inside the 600 samples.
                double l = input[start + i], r = input[start + i + 1];
                // Copies are made before anything is processed in place: bl and br for the stereo
                // chopper, m and mm for the mono chopper on the left sample, t and tt for the mono
                // tremolo on the right one.
                double bl = l, br = r, m = l, mm = l, t = r, tt = r;
                frame.process_frame(&l, &r);
                // The gain is applied through the class, without an object, so the result can rest
                // only on the gain and the samples passed in.
                FN_Chopper_Effect_Stereo::apply_gain(g[i], &bl, &br);
                mono_frame.process_frame(&m);
                FN_Chopper_Effect_Mono::apply_gain(gm[i], &mm);
                trem_frame.process_frame(&t);
                FN_Tremolo_Effect_Mono::apply_gain(gt[i], &tt);
                ASSERT_EQ(bits(bl), bits(l)) << "width " << width << " rate " << rate;
                ASSERT_EQ(bits(br), bits(r)) << "width " << width << " rate " << rate;
                ASSERT_EQ(bits(mm), bits(m)) << "width " << width << " rate " << rate;
                ASSERT_EQ(bits(tt), bits(t)) << "width " << width << " rate " << rate;
            }
        }
    }
}

// A cursor writes and reads as the line itself does, including reads outside
// the ring's range and a one-frame ring, and leaves the same positions.
TEST(BlockForms, DelayLineCursorMatchesTheLine) {
    // At 48 kHz these are, among others, 0, 499.2, 1008, 1199.52 and 1200 frames, so they fall
    // below one frame, inside the ring, just under its capacity, exactly on it and far beyond.
    const std::vector<double> delays = {0.0,    -1.0,  kNaN,  -kInf, kInf, 1e-9,
                                        0.0104, 0.021, 0.025, 0.5,   1e30, 0.02499};
    for (double maximum : {0.025, 1e-5}) { // 1200 frames, and a one-frame ring
        // Lines a and c are driven through cursors, b and d directly. Both sides get the same
        // samples and the same delays.
        FN_Fractional_Delay_Line_Linear_Interpolation_Stereo a(48000.0, maximum),
            b(48000.0, maximum);
        FN_Fractional_Delay_Line_Linear_Interpolation_Mono c(48000.0, maximum), d(48000.0, maximum);
        const std::vector<double> x = noise(3000, 8);
        std::size_t k = 0;
        for (uint32_t n : kRuns) {
            // A new cursor per run must start from the position the previous one left in the line.
            // With a run of 0 it is made and dropped without moving anything.
            FN_Fractional_Delay_Line_Linear_Interpolation_Stereo::Cursor ca(a);
            FN_Fractional_Delay_Line_Linear_Interpolation_Mono::Cursor cc(c);
            for (uint32_t i = 0; i < n; ++i, ++k) {
                const double l = x[(2 * k) % x.size()], r = x[(2 * k + 1) % x.size()];
                const double delay = delays[k % delays.size()];
                // The two ways of writing a stereo frame are mixed within a run, so they must
                // store the same thing and advance alike.
                if (k % 3 == 0)
                    ca.write(fn_stereo::Pair{l, r});
                else
                    ca.write_frame(l, r);
                b.write_frame(l, r);
                cc.write_frame(l);
                d.write_frame(l);
                double wl, wr, vl, vr, m, w;
                b.read_at_delay(&wl, &wr, delay);
                ca.read_at_delay(&vl, &vr, delay);
                // A read can be split into finding the offset and reading with it. Both halves
                // together must give the same bits as read_at_delay, also for delays that are NaN
                // or outside the ring.
                const auto o = ca.offset_at_delay(delay);
                const fn_stereo::Pair p = ca.read(o.whole, o.weight);
                d.read_at_delay(&w, delay);
                cc.read_at_delay(&m, delay);
                ASSERT_EQ(bits(vl), bits(wl)) << "delay " << delay;
                ASSERT_EQ(bits(vr), bits(wr)) << "delay " << delay;
                ASSERT_EQ(bits(p[0]), bits(wl)) << "delay " << delay;
                ASSERT_EQ(bits(p[1]), bits(wr)) << "delay " << delay;
                ASSERT_EQ(bits(m), bits(w)) << "delay " << delay;
            }
        }
        // The cursors are gone here, so these are the lines' own positions. After 343 writes the
        // large ring should stand at 343 with 342 before it, and the one-frame ring at 0 for both.
        EXPECT_EQ(a.get_write_index(), b.get_write_index());
        EXPECT_EQ(a.get_previous_index(), b.get_previous_index());
        EXPECT_EQ(c.get_write_index(), d.get_write_index());
        EXPECT_EQ(c.get_previous_index(), d.get_previous_index());
    }
}

} // namespace
