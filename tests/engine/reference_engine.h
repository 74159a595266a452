// A reference of the engine's signal flow for the tests, written from the
// parameter table and the signal-flow table: its own twelve effect objects
// (the library's classes), the parameter conversions, the latch, and the
// float conversion around the render. It runs the same library code in the
// same order, so a correct engine matches it bit for bit.
#pragma once

#include "dsp/effects/FN_Chopper_Effect.h"
#include "dsp/effects/FN_Panner_Effect_Stereo.h"
#include "dsp/effects/FN_Pass_Effect.h"
#include "dsp/effects/FN_PingPong_Effect_Stereo.h"
#include "dsp/effects/FN_Tremolo_Effect.h"
#include "dsp/effects/FN_Vibrato_Delay_Effect.h"
#include "tests/support/Mpfr_Reference.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace engine_test {

using Channels = std::vector<std::vector<float>>;

// Defaults of the seventeen parameters, in identifier order.
inline constexpr std::array<float, 17> kDefaults = {-80.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f,
                                                    0.5f,   0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                    0.0f,   0.0f, 0.0f, 0.0f, 0.0f};

// Runs a scope with flush-to-zero and denormals-are-zero, as the engine's
// render does, restoring the previous mode afterwards.
class FlushDenormals {
  public:
#if defined(__x86_64__)
    // Reads the whole control and status register first, so that the destructor can put back
    // exactly what the caller had.
    FlushDenormals() : saved(_mm_getcsr()) {
        // The two bits are flush-to-zero (0x8000) and denormals-are-zero (0x0040). They are ORed
        // into the saved word, which leaves the rounding mode and exception masks as they were.
        _mm_setcsr(saved | 0x8000u | 0x0040u);
    }
    ~FlushDenormals() {
        _mm_setcsr(saved);
    }

  private:
    unsigned int saved;
#endif
};

// Events reach the sound by two routes: gains, tap, effect, feedback, width, delay and depth
// change at once, while rates and FM settings wait in fields until the next render starts. Mono
// and stereo have separate effect objects and events go to both sets, but a render hands the
// waiting values only to its own set, so keep one instance to one channel layout.
class ReferenceEngine {
  public:
    // Fills only the stored values. The gains derived from them are still 0.0, so the output is
    // silent until broadcast() or event() has run.
    explicit ReferenceEngine(double sample_rate)
        : period(1.0 / sample_rate), stereo_pass(period), mono_pass(period), forward_stereo(period),
          feedback_stereo(period), forward_mono(period), feedback_mono(period),
          stereo_chopper(period), mono_chopper(period), stereo_tremolo(period),
          mono_tremolo(period), panner(period), ping_pong(period) {
        values = kDefaults;
    }

    // The value the host stores for a parameter (not yet heard).
    void store(uint32_t id, float v) { values[id] = v; }

    // One parameter event with value v.
    void event(uint32_t id, float v) {
        // id must be below 17, because it indexes the array before the switch can reject it.
        values[id] = v;
        const double d = v;
        const bool finite = std::isfinite(d);
        switch (id) {
        case 0:
            // The comparison is false for NaN, so NaN mutes just as -79 dB and below do. For -6 dB
            // the exponent is -6 * 0.05 = -0.3, a gain of about 0.501.
            dry = v > -79.0f ? mpfr_reference::exp10(d * 0.05) : 0.0;
            break;
        case 1:
            wet = v > -79.0f ? mpfr_reference::exp10(d * 0.05) : 0.0;
            break;
        case 2:
            // The range test comes first because converting an unrepresentable value to int is
            // undefined. 2.9 becomes 2 and -0.5 becomes 0; NaN and huge values become 3. An
            // in-range number such as 7 is kept, and the render treats it like 3.
            tap = in_int_range(v) ? static_cast<int>(std::trunc(d)) : 3;
            break;
        case 3:
            effect = in_int_range(v) ? static_cast<int>(std::trunc(d)) : 0;
            break;
        case 4:
            // A NaN or infinite width leaves all five effects at their previous width.
            if (finite) {
                stereo_chopper.set_width(d);
                mono_chopper.set_width(d);
                stereo_tremolo.set_width(d);
                mono_tremolo.set_width(d);
                panner.set_width(d);
            }
            break;
        case 5:
            latch(effect_rate, d);
            break;
        case 6:
            if (finite)
                feedback = d;
            break;
        case 7:
            latch(forward_rate, d);
            break;
        case 8:
            if (finite) {
                // Milliseconds to seconds. Multiplying by 0.001 and dividing by 1000 can differ in
                // the last bit, so the form of this expression matters to a bit-exact comparison.
                forward_stereo.set_delay(d * 0.001);
                forward_mono.set_delay(d * 0.001);
            }
            break;
        case 9:
            if (finite) {
                forward_stereo.set_depth(d * 0.001);
                forward_mono.set_depth(d * 0.001);
            }
            break;
        case 10:
            latch(feedback_rate, d);
            break;
        case 11:
            if (finite) {
                feedback_stereo.set_delay(d * 0.001);
                feedback_mono.set_delay(d * 0.001);
            }
            break;
        case 12:
            if (finite) {
                feedback_stereo.set_depth(d * 0.001);
                feedback_mono.set_depth(d * 0.001);
            }
            break;
        case 13:
            latch(forward_factor, d);
            break;
        case 14:
            latch(forward_index, d);
            break;
        case 15:
            latch(feedback_factor, d);
            break;
        case 16:
            latch(feedback_index, d);
            break;
        default:
            break;
        }
    }

    // What the engine hears after an initialize or reset broadcast.
    void broadcast() {
        // With the defaults this gives dry 0.0 (from -80 dB), wet 1.0 (from 0 dB), tap 0, effect 1
        // and feedback 0.5. The finite rates and FM values also set pending, so the next render
        // passes them on.
        for (uint32_t id = 0; id < 17; ++id)
            event(id, values[id]);
    }

    // The engine's reset: every effect re-derives its timing (clearing the
    // vibratos and restarting the oscillators), then the broadcast.
    void reset() {
        // The element type is spelled out because pointers to different effect classes would not
        // deduce to one list type.
        for (FN_Effect_Stereo* e : std::initializer_list<FN_Effect_Stereo*>{
                 &stereo_pass, &forward_stereo, &feedback_stereo, &stereo_chopper, &stereo_tremolo,
                 &panner, &ping_pong})
            e->set_sample_period(period);
        for (FN_Effect_Mono* e : std::initializer_list<FN_Effect_Mono*>{
                 &mono_pass, &forward_mono, &feedback_mono, &mono_chopper, &mono_tremolo})
            e->set_sample_period(period);
        broadcast();
    }

    // One render call of the host binding: float in, float out.
    void process(const Channels& in, Channels& out, std::size_t first, std::size_t count) {
        // Any channel count other than 2 is rendered as mono from channel 0.
        const bool stereo = in.size() == 2;
        // The block is copied here in full before out is written, so in and out may be the same
        // object.
        std::vector<double> xl(count), xr(count), yl(count), yr(count);
        for (std::size_t i = 0; i < count; ++i) {
            xl[i] = widen(in[0][first + i]);
            xr[i] = stereo ? widen(in[1][first + i]) : 0.0;
        }
        {
            // The mode covers the render alone. The conversions on either side run in the caller's
            // mode, and widen() removes subnormal input itself.
            FlushDenormals mode;
            if (stereo)
                render_stereo(xl, xr, yl, yr);
            else
                render_mono(xl, yl);
        }
        for (std::size_t i = 0; i < count; ++i) {
            out[0][first + i] = narrow_and_clip(yl[i]);
            if (stereo)
                out[1][first + i] = narrow_and_clip(yr[i]);
        }
    }

    // The whole input in blocks of `block` frames.
    Channels process_all(const Channels& in, std::size_t block) {
        // Needs at least one channel and a block above 0, or the loop would not advance. 6000
        // frames in blocks of 512 make eleven full blocks and a last one of 368. The effects'
        // state carries on from earlier calls.
        Channels out(in.size(), std::vector<float>(in[0].size()));
        for (std::size_t first = 0; first < in[0].size(); first += block)
            process(in, out, first, std::min(block, in[0].size() - first));
        return out;
    }

    std::array<float, 17> values;

  private:
    // The upper bound is exclusive: 2147483648 is the first value too large for int, and float
    // cannot represent 2147483647. NaN fails both comparisons.
    static bool in_int_range(float v) { return v >= -2147483648.0f && v < 2147483648.0f; }

    // A non-finite value is dropped without touching pending. A finite one sets pending even when
    // it equals the value already held.
    void latch(double& field, double d) {
        if (std::isfinite(d)) {
            field = d;
            pending = true;
        }
    }

    static double widen(float x) {
        // Subnormals of either sign become +0.0, while a true -0.0 passes through with its sign.
        if (!std::isfinite(x) || std::fpclassify(x) == FP_SUBNORMAL)
            return 0.0;
        return x;
    }

    static float narrow_and_clip(double y) {
        // Tested before the clip, so infinity gives silence and not full scale: 1.5 becomes 1,
        // infinity becomes 0.
        if (!std::isfinite(y))
            return 0.0f;
        float f = static_cast<float>(y);
        if (f < -1.0f)
            f = -1.0f;
        if (f > 1.0f)
            f = 1.0f;
        return f;
    }

    FN_Effect_Stereo& stereo_effect() {
        switch (effect) {
        case 1:
            return panner;
        case 2:
            return stereo_tremolo;
        case 3:
            return ping_pong;
        case 4:
            return stereo_chopper;
        default:
            return stereo_pass;
        }
    }

    // Effects 1 and 3 have no mono form, so they select the pass effect here.
    FN_Effect_Mono& mono_effect() {
        switch (effect) {
        case 2:
            return mono_tremolo;
        case 4:
            return mono_chopper;
        default:
            return mono_pass;
        }
    }

    void render_stereo(const std::vector<double>& xl, const std::vector<double>& xr,
                       std::vector<double>& yl, std::vector<double>& yr) {
        for (std::size_t i = 0; i < xl.size(); ++i) {
            // Assigns, where the loop below adds. The dry part must therefore come first, and the
            // order of the additions fixes the rounding.
            yl[i] = xl[i] * dry;
            yr[i] = xr[i] * dry;
        }
        // Runs at most once per call, so latched changes take hold only at block boundaries. One
        // changed value resends the whole group.
        if (pending) {
            pending = false;
            forward_stereo.set_rate(forward_rate);
            feedback_stereo.set_rate(feedback_rate);
            forward_stereo.set_fm_factor(forward_factor);
            forward_stereo.set_fm_index(forward_index);
            feedback_stereo.set_fm_factor(feedback_factor);
            feedback_stereo.set_fm_index(feedback_index);
            stereo_chopper.set_rate(effect_rate);
            stereo_tremolo.set_rate(effect_rate);
            panner.set_rate(effect_rate);
        }
        FN_Effect_Stereo& e = stereo_effect();
        for (std::size_t i = 0; i < xl.size(); ++i) {
            double l, r;
            // Read before this frame's write below. That is what closes the loop: the sum needs
            // only what earlier frames put into the feedback vibrato.
            feedback_stereo.read_output(&l, &r);
            // Takes tap 3 and every unlisted number. The signal is tapped before the feedback gain
            // is applied.
            if (tap != 0 && tap != 1 && tap != 2) {
                yl[i] += wet * l;
                yr[i] += wet * r;
            }
            l = feedback * l + xl[i];
            r = feedback * r + xr[i];
            if (tap == 0) {
                yl[i] += wet * l;
                yr[i] += wet * r;
            }
            forward_stereo.process_frame(&l, &r);
            if (tap == 1) {
                yl[i] += wet * l;
                yr[i] += wet * r;
            }
            e.process_frame(&l, &r);
            if (tap == 2) {
                yl[i] += wet * l;
                yr[i] += wet * r;
            }
            // The loop stores the signal after the effect, so the effect's change is applied again
            // on each trip round.
            feedback_stereo.write_input(l, r);
        }
    }

    // Follows the stereo render's order of reads, taps and writes on one channel, with the mono
    // objects. Change both together.
    void render_mono(const std::vector<double>& x, std::vector<double>& y) {
        for (std::size_t i = 0; i < x.size(); ++i)
            y[i] = x[i] * dry;
        if (pending) {
            pending = false;
            forward_mono.set_rate(forward_rate);
            feedback_mono.set_rate(feedback_rate);
            forward_mono.set_fm_factor(forward_factor);
            forward_mono.set_fm_index(forward_index);
            feedback_mono.set_fm_factor(feedback_factor);
            feedback_mono.set_fm_index(feedback_index);
            mono_chopper.set_rate(effect_rate);
            mono_tremolo.set_rate(effect_rate);
        }
        FN_Effect_Mono& e = mono_effect();
        for (std::size_t i = 0; i < x.size(); ++i) {
            double s;
            feedback_mono.read_output(&s);
            if (tap != 0 && tap != 1 && tap != 2)
                y[i] += wet * s;
            s = feedback * s + x[i];
            if (tap == 0)
                y[i] += wet * s;
            forward_mono.process_frame(&s);
            if (tap == 1)
                y[i] += wet * s;
            e.process_frame(&s);
            if (tap == 2)
                y[i] += wet * s;
            feedback_mono.write_input(s);
        }
    }

    // Declared ahead of the effects because members are initialised in declaration order and every
    // effect's constructor is given this value.
    double period;
    double dry = 0.0, wet = 0.0, feedback = 0.0;
    int tap = 2, effect = 0;
    double effect_rate = 0.0, forward_rate = 0.0, feedback_rate = 0.0;
    double forward_factor = 0.0, forward_index = 0.0, feedback_factor = 0.0, feedback_index = 0.0;
    // True while latched rates or FM values have not yet been handed to the effects.
    bool pending = false;

    FN_Pass_Effect_Stereo stereo_pass;
    FN_Pass_Effect_Mono mono_pass;
    FN_Vibrato_Delay_Effect_Stereo forward_stereo;
    FN_Vibrato_Delay_Effect_Stereo feedback_stereo;
    FN_Vibrato_Delay_Effect_Mono forward_mono;
    FN_Vibrato_Delay_Effect_Mono feedback_mono;
    FN_Chopper_Effect_Stereo stereo_chopper;
    FN_Chopper_Effect_Mono mono_chopper;
    FN_Tremolo_Effect_Stereo stereo_tremolo;
    FN_Tremolo_Effect_Mono mono_tremolo;
    FN_Panner_Effect_Stereo panner;
    FN_PingPong_Effect_Stereo ping_pong;
};

} // namespace engine_test
