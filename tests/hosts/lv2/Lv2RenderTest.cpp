// The plugins hosted through lilv against the engine driven directly through
// the kit, and against the mix formulas where those give the result outright.
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "tests/hosts/lv2/DirectEngine.h"
#include "tests/hosts/lv2/Lv2TestInstance.h"
#include "tests/hosts/lv2/TestSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace pelorin::lv2::test {
namespace {

// Runs a test signal through a hosted plugin and compares the output sample for sample, without
// tolerance, mostly with what DirectEngine makes of the same signal and values. The helper
// run_plugin covers one whole life of an instance, from setting controls through activation and
// processing to deactivation. Tests that change something midway, such as controls, activation,
// the enabled switch or the port buffers, build the instance themselves. One parameterized suite
// varies how the signal is cut into blocks, the other holds the remaining checks for each plugin.
// Instance and engine both carry state from one process call to the next, so the reference has to
// see the same frames and settings in the same order.
constexpr double kRate = 48000.0;
// A quarter of a second at 48 kHz. Tests below cut fixed pieces out of the signal, the longest
// reaching frame 6000, so a smaller count would make their iterators run past the end.
constexpr std::uint32_t kFrames = 12000;

// Every stage busy: feedback, both vibratos with FM, tremolo, taken after the
// effect, dry and wet mixed.
ParameterValues busy_values() {
    // The values are positional: each number belongs to the parameter whose id equals its index,
    // so reordering the ids would silently change these settings.
    return {-6.0f, -3.0f, 2.0f, 2.0f, 0.7f, 3.3f, 0.6f, 2.1f, 3.0f,
            2.0f,  0.7f,  7.5f, 1.5f, 2.0f, 1.5f, 3.0f, 0.5f};
}

// The chopper in stereo with tap "Four", so the other effect and tap paths
// are covered too.
ParameterValues chopper_values() {
    return {0.0f, -2.0f, 3.0f, 4.0f, 0.9f, 6.0f, -0.7f, 0.3f, 1.0f,
            4.0f, 4.0f,  2.0f, 3.0f, 0.5f, 4.0f, 0.0f,  0.0f};
}

// The ASSERT needs a void function and on failure leaves only this helper. The calling test goes
// on, already marked as failed, with the remaining controls not set.
void set_all(Lv2TestInstance& plugin, const ParameterValues& values) {
    for (const ParameterInfo& info : kParameters)
        ASSERT_TRUE(plugin.set_control(lv2_symbol(info.id).c_str(), values[info.id]));
}

// Uses a fresh instance on each call, so no sound carries over between runs. The block argument is
// the number of frames per run call, and empty options mean the instance is created without block
// length options.
Channels run_plugin(const Lv2PluginLayout& layout, const ParameterValues& values,
                    const Channels& input, std::uint32_t block,
                    std::optional<BlockOptions> options = {}, bool zero_blocks = false) {
    Lv2TestInstance plugin(layout.uri, kRate, options);
    EXPECT_TRUE(plugin.ok());
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // above and an empty result is returned. It has no channels and therefore compares unequal to
    // any real output.
    if (!plugin.ok())
        return {};
    set_all(plugin, values);
    plugin.activate();
    Channels out = plugin.process(input, block, zero_blocks);
    plugin.deactivate();
    return out;
}

// Guards the reference itself: two silent outputs would compare equal and prove nothing. An empty
// signal also counts as silent.
bool all_finite_and_not_silent(const Channels& signal) {
    double energy = 0;
    for (const auto& channel : signal)
        for (float v : channel) {
            // One NaN would turn the whole sum into NaN, so the check comes before the sample is
            // added.
            if (!std::isfinite(v))
                return false;
            // Squared in double, because the square of a very small float would underflow to zero
            // in float and make a faint signal look silent.
            energy += double(v) * v;
        }
    return energy > 0;
}

struct BlockCase {
    const Lv2PluginLayout* layout;
    std::uint32_t block;
    std::optional<BlockOptions> options;
    bool zero_blocks;
    // Becomes part of the test name, so it has to be unique within the suite and made of letters,
    // digits and underscores only.
    const char* label;
};

class Lv2BlockSizes : public ::testing::TestWithParam<BlockCase> {};

// The way the host cuts the signal into blocks must not change a single bit. The checks on the
// reference come first, so that a silent or unchanged sound cannot make the comparison pass
// without meaning.
TEST_P(Lv2BlockSizes, OutputEqualsTheDirectEngine) {
    const BlockCase& c = GetParam();
    const Channels input = test_signal(c.layout->channels, kFrames, kRate);
    for (const ParameterValues& values : {busy_values(), chopper_values()}) {
        const Channels expected = direct_engine_output(input, kRate, values);
        ASSERT_EQ(expected.size(), c.layout->channels);
        ASSERT_TRUE(all_finite_and_not_silent(expected));
        ASSERT_NE(expected, input) << "the settings must change the sound";
        const Channels actual =
            run_plugin(*c.layout, values, input, c.block, c.options, c.zero_blocks);
        // Stops here if run_plugin returned nothing, since the loop below indexes the actual
        // channels by the expected count.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::uint32_t ch = 0; ch < expected.size(); ++ch)
            EXPECT_EQ(actual[ch], expected[ch]) << "channel " << ch;
    }
}

// Without options the plugin renders at most 4096 frames per call, so 5000
// and 12000 frames need several pieces; with options the host's maximum of
// 100 (or nominal 50) does.
std::vector<BlockCase> block_cases() {
    std::vector<BlockCase> cases;
    for (const Lv2PluginLayout* layout : kPlugins) {
        const bool mono = layout->channels == 1;
        cases.push_back({layout, 1, {}, false, mono ? "Mono_1" : "Stereo_1"});
        // 705 blocks of 17 frames cover 11985 of the 12000, which leaves an odd rest of 15 frames.
        // The empty runs in between must not move the engine on.
        cases.push_back(
            {layout, 17, {}, true, mono ? "Mono_17_with_empty_runs" : "Stereo_17_with_empty_runs"});
        cases.push_back({layout, 64, {}, false, mono ? "Mono_64" : "Stereo_64"});
        cases.push_back({layout, 4096, {}, false, mono ? "Mono_4096" : "Stereo_4096"});
        cases.push_back({layout, 5000, {}, false, mono ? "Mono_5000" : "Stereo_5000"});
        // The whole signal in one call: with at most 4096 frames per piece it takes at least three
        // pieces.
        cases.push_back({layout, kFrames, {}, false, mono ? "Mono_whole" : "Stereo_whole"});
        // A call of 333 frames exceeds the announced maximum of 100, so it takes at least four
        // pieces.
        cases.push_back({layout, 333, BlockOptions{100, 64}, false,
                         mono ? "Mono_333_max_100" : "Stereo_333_max_100"});
        // No maximum is given here, only the nominal length. At 50 frames per piece, 333 frames
        // take at least seven.
        cases.push_back({layout, 333, BlockOptions{{}, 50}, false,
                         mono ? "Mono_333_nominal_50" : "Stereo_333_nominal_50"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Blocks, Lv2BlockSizes, ::testing::ValuesIn(block_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

class Lv2Plugin : public ::testing::TestWithParam<const Lv2PluginLayout*> {
  protected:
    const Lv2PluginLayout& layout = *GetParam();
    // The initializer may call GetParam() because gtest sets the parameter before it constructs
    // the fixture. Each test gets a fixture of its own and so its own copy of the signal.
    const Channels input = test_signal(GetParam()->channels, kFrames, kRate);
};

TEST_P(Lv2Plugin, InPlaceProcessingMatchesSeparateBuffers) {
    const Channels separate = run_plugin(layout, busy_values(), input, 256);
    // Both runs use blocks of 256 frames, as the reference does, so only the shared buffers
    // differ. The crossed layout catches a plugin that writes one output before it has read the
    // other channel's input.
    for (bool crossed : {false, true}) {
        Lv2TestInstance plugin(layout.uri, kRate);
        ASSERT_TRUE(plugin.ok());
        set_all(plugin, busy_values());
        plugin.activate();
        EXPECT_EQ(plugin.process_in_place(input, 256, crossed), separate)
            << (crossed ? "each output on the other channel's input" : "each output on its input");
    }
}

// Formulas of the mix: dry gain 10^(0.05 dB) (0 below -79 dB), wet w x tap.
TEST_P(Lv2Plugin, MixFormulas) {
    const Channels& x = input;
    // Builds the expected output from the input alone. It works only where the wet signal is the
    // input itself or is muted.
    auto scaled = [&](double gain, double wet_gain) {
        Channels out = x;
        for (auto& channel : out)
            for (float& v : channel) {
                // The sum is formed in double, rounded once to float and only then clipped. With
                // both gains at 1, an input of 0.6 gives 1.2 and comes out as 1.0.
                const double y = double(v) * gain + wet_gain * double(v);
                v = static_cast<float>(y);
                v = std::clamp(v, -1.0f, 1.0f);
            }
        return out;
    };
    struct Case {
        const char* what;
        ParameterValues values;
        Channels expected;
    };
    ParameterValues wet_only = busy_values();
    // -80 dB lies below the -79 dB limit, so the dry gain is exactly 0 and not merely 0.0001.
    wet_only[kDryMixLevel] = -80.0f;
    wet_only[kWetMixLevel] = 0.0f;
    // The effect and vibrato settings stay busy on purpose: at this tap, with no feedback, they
    // must leave no trace in the output.
    wet_only[kTapPoint] = 0.0f;
    wet_only[kFeedbackLevel] = 0.0f;
    // Feedback, effect and vibratos keep running here, and the muted wet level alone has to hide
    // them.
    ParameterValues dry_only = busy_values();
    dry_only[kDryMixLevel] = 0.0f;
    dry_only[kWetMixLevel] = -80.0f;
    ParameterValues dry_6db = dry_only;
    // The gain is 10^(0.05 x -6), about 0.501.
    dry_6db[kDryMixLevel] = -6.0f;
    // Starts from the wet-only values to keep tap One and zero feedback, without which the wet
    // part would not equal the input.
    ParameterValues both_full = wet_only;
    both_full[kDryMixLevel] = 0.0f;
    const Case cases[] = {
        {"tap One, no feedback, wet only: the input", wet_only, x},
        {"wet muted, dry 0 dB: the input", dry_only, x},
        {"wet muted, dry -6 dB", dry_6db, scaled(std::pow(10.0, 0.05 * -6.0), 0.0)},
        {"dry and wet 0 dB at tap One: twice the input, clipped", both_full, scaled(1.0, 1.0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_plugin(layout, c.values, input, 64), c.expected) << c.what;
}

TEST_P(Lv2Plugin, ControlsAreClampedAndNanIsTheDefault) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The first value is written to the control port, the second is what the engine must receive.
    // A forward vibrato depth of 900 has to arrive as 500, for example, and a NaN feedback level
    // as 0.5.
    struct Case {
        std::uint32_t id;
        float port_value;
        float reaches_unit;
    };
    const Case cases[] = {
        {kFeedbackLevel, 3.0f, 1.0f},
        {kFeedbackLevel, -inf, -1.0f},
        {kWetMixLevel, 12.0f, 0.0f},
        {kTapPoint, 7.0f, 3.0f},
        {kEffectType, -3.0f, 0.0f},
        {kForwardVibratoDepth, 900.0f, 500.0f},
        {kFeedbackVibratoDelay, -50.0f, 0.0f},
        {kEffectWidth, nan, 0.5f},
        {kFeedbackLevel, nan, 0.5f},
        {kForwardVibratoLfoFmIndex, inf, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kParameters[c.id].name) + " = " + std::to_string(c.port_value));
        // Both sets start out equal and differ in a single parameter, so a mismatch points to the
        // control named in the trace.
        ParameterValues port = busy_values(), unit = busy_values();
        port[c.id] = c.port_value;
        unit[c.id] = c.reaches_unit;
        EXPECT_EQ(run_plugin(layout, port, input, 512), direct_engine_output(input, kRate, unit));
    }
    // The clamp matters: the engine itself takes the value as it stands.
    ParameterValues loud = busy_values();
    // If the engine limited the value by itself, the cases above would pass even for a plugin that
    // clamps nothing.
    loud[kFeedbackLevel] = 3.0f;
    ParameterValues clamped = loud;
    clamped[kFeedbackLevel] = 1.0f;
    EXPECT_NE(direct_engine_output(input, kRate, loud),
              direct_engine_output(input, kRate, clamped));
}

TEST_P(Lv2Plugin, ControlChangesReachTheEngine) {
    // Two settings one after the other, against the engine driven with the
    // same two settings in the same two pieces.
    ParameterValues after = busy_values();
    after[kEffectType] = kEffectChopper;
    after[kEffectRate] = 9.0f;
    after[kDryMixLevel] = -80.0f;
    after[kForwardVibratoRate] = 5.0f;
    // 6000 frames are not a multiple of 128: each half ends with a short block of 112 frames, and
    // the change falls exactly on the boundary between the halves.
    const std::uint32_t half = kFrames / 2;
    Channels first(input.size()), second(input.size());
    for (std::size_t c = 0; c < input.size(); ++c) {
        first[c].assign(input[c].begin(), input[c].begin() + half);
        second[c].assign(input[c].begin() + half, input[c].end());
    }
    Lv2TestInstance plugin(layout.uri, kRate);
    ASSERT_TRUE(plugin.ok());
    set_all(plugin, busy_values());
    plugin.activate();
    const Channels out1 = plugin.process(first, 128);
    // Set without deactivating, so the delay lines still hold sound from the first half when the
    // new values take over.
    set_all(plugin, after);
    const Channels out2 = plugin.process(second, 128);

    DirectEngine engine(layout.channels, kRate);
    engine.set(busy_values());
    // This call also brings the engine to frame 6000, so it has to come before the new settings
    // are applied.
    EXPECT_EQ(out1, engine.process(first));
    engine.set(after);
    const Channels expected2 = engine.process(second);
    EXPECT_EQ(out2, expected2);
    // And the change is audible: without it the second half would differ.
    DirectEngine unchanged(layout.channels, kRate);
    unchanged.set(busy_values());
    // The output is dropped; the call only gives this engine the same past as the other one.
    unchanged.process(first);
    EXPECT_NE(unchanged.process(second), expected2);
}

TEST_P(Lv2Plugin, ReactivationResetsTheSound) {
    // After deactivate and activate the unit is reset: delay lines cleared and
    // oscillators restarted with the parameters kept, so what follows is what a
    // freshly initialized engine makes of it.
    Lv2TestInstance plugin(layout.uri, kRate);
    ASSERT_TRUE(plugin.ok());
    set_all(plugin, busy_values());
    plugin.activate();
    // The output is not needed. The pass fills the delay lines, so that a missing reset would show
    // in the second pass.
    plugin.process(input, 64);
    plugin.deactivate();
    plugin.activate();
    EXPECT_EQ(plugin.process(input, 64), direct_engine_output(input, kRate, busy_values()));
}

TEST_P(Lv2Plugin, DisabledPassesTheInputAndFreezesTheEngine) {
    // enabled = 0 bypasses through the kit: the input comes out unchanged and
    // the engine stands still, resuming where it stopped when re-enabled.
    const std::uint32_t a = 3000, b = 2000;
    // The pieces are 3000, 2000 and 7000 frames long. The joined signal leaves out the middle one,
    // so input frame 5000 follows directly on frame 2999, just as the engine should see it.
    Channels part1(input.size()), part2(input.size()), part3(input.size()), joined(input.size());
    for (std::size_t c = 0; c < input.size(); ++c) {
        part1[c].assign(input[c].begin(), input[c].begin() + a);
        part2[c].assign(input[c].begin() + a, input[c].begin() + a + b);
        part3[c].assign(input[c].begin() + a + b, input[c].end());
        joined[c] = part1[c];
        joined[c].insert(joined[c].end(), part3[c].begin(), part3[c].end());
    }
    Lv2TestInstance plugin(layout.uri, kRate);
    ASSERT_TRUE(plugin.ok());
    set_all(plugin, busy_values());
    plugin.activate();
    const Channels out1 = plugin.process(part1, 100);
    ASSERT_TRUE(plugin.set_control("enabled", 0.0f));
    const Channels out2 = plugin.process(part2, 100);
    ASSERT_TRUE(plugin.set_control("enabled", 1.0f));
    const Channels out3 = plugin.process(part3, 100);

    // Exact equality also rules out a fade: the bypass has to hold from the first frame after the
    // switch to the last one before it is undone.
    EXPECT_EQ(out2, part2);
    const Channels expected = direct_engine_output(joined, kRate, busy_values());
    for (std::size_t c = 0; c < input.size(); ++c) {
        std::vector<float> got = out1[c];
        got.insert(got.end(), out3[c].begin(), out3[c].end());
        EXPECT_EQ(got, expected[c]) << "channel " << c;
    }
}

TEST_P(Lv2Plugin, UnconnectedAudioPortsAreSilenceAndDiscarded) {
    // A host that leaves inputs unconnected feeds silence; one that leaves
    // outputs unconnected still advances the engine, which then goes on from
    // where the discarded frames left it.
    const std::uint32_t n = 3000;
    Lv2TestInstance plugin(layout.uri, kRate);
    ASSERT_TRUE(plugin.ok());
    set_all(plugin, busy_values());
    plugin.activate();
    LilvInstance* instance = plugin.instance();
    // Filled with ones, so that a buffer the plugin did not write cannot pass for silence.
    Channels silent_out(layout.channels, std::vector<float>(n, 1.0f));
    // A copy, because lilv connects ports through a non-const pointer and the fixture's signal is
    // const.
    Channels in = input, discarded_then_kept(layout.channels, std::vector<float>(n, 0.0f));
    for (std::uint32_t c = 0; c < layout.channels; ++c) {
        lilv_instance_connect_port(instance, layout.input_port(c), nullptr);
        lilv_instance_connect_port(instance, layout.output_port(c), silent_out[c].data());
    }
    lilv_instance_run(instance, n); // silence in
    for (std::uint32_t c = 0; c < layout.channels; ++c) {
        lilv_instance_connect_port(instance, layout.input_port(c), in[c].data());
        lilv_instance_connect_port(instance, layout.output_port(c), nullptr);
    }
    lilv_instance_run(instance, n); // output discarded
    for (std::uint32_t c = 0; c < layout.channels; ++c) {
        // The discarded run consumed the first 3000 input frames, so this one starts at frame
        // 3000.
        lilv_instance_connect_port(instance, layout.input_port(c), in[c].data() + n);
        lilv_instance_connect_port(instance, layout.output_port(c), discarded_then_kept[c].data());
    }
    lilv_instance_run(instance, n);

    // The engine's view of all three runs in one signal: 3000 frames of silence, then input frames
    // 0 to 5999.
    Channels expected_input(layout.channels, std::vector<float>(3 * n, 0.0f));
    for (std::uint32_t c = 0; c < layout.channels; ++c)
        std::copy(input[c].begin(), input[c].begin() + 2 * n, expected_input[c].begin() + n);
    const Channels expected = direct_engine_output(expected_input, kRate, busy_values());
    for (std::uint32_t c = 0; c < layout.channels; ++c) {
        // Only the first and last thirds can be compared. The middle one had no output buffer, but
        // it still shapes the last third through the engine's state.
        EXPECT_TRUE(std::equal(silent_out[c].begin(), silent_out[c].end(), expected[c].begin()));
        EXPECT_TRUE(std::equal(discarded_then_kept[c].begin(), discarded_then_kept[c].end(),
                               expected[c].begin() + 2 * n));
    }
}

TEST_P(Lv2Plugin, SampleRatesTheUnitRefusesGiveNoInstance) {
    // The kit takes 1 kHz to 768 kHz; anything else, and nonsense, is refused.
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 999.0, 768001.0, 1.0e9}) {
        Lv2TestInstance plugin(layout.uri, rate);
        EXPECT_FALSE(plugin.ok()) << rate;
    }
    for (double rate : {1000.0, 8000.0, 44100.0, 96000.0, 768000.0}) {
        Lv2TestInstance plugin(layout.uri, rate);
        EXPECT_TRUE(plugin.ok()) << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2Plugin, ::testing::Values(&kMonoPlugin, &kStereoPlugin),
                         [](const auto& info) {
                             // Names by channel count stay unique only as long as there is one
                             // plugin of each kind.
                             return info.param->channels == 1 ? "Mono" : "Stereo";
                         });

} // namespace
} // namespace pelorin::lv2::test
