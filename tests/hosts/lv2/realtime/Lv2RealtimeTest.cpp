// The plugins as real-time hosts use them: activated on one thread and run on
// another (the host's audio thread), with run() allocating nothing.
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "tests/hosts/lv2/DirectEngine.h"
#include "tests/hosts/lv2/Lv2TestInstance.h"
#include "tests/hosts/lv2/TestSignal.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <tuple>

namespace pelorin::lv2::test {
namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kFrames = 8000;

ParameterValues settings() {
    return {-3.0f, -1.0f, 1.0f, 4.0f, 0.8f, 7.0f, 0.4f, 3.0f, 4.0f,
            2.0f,  1.5f,  9.0f, 2.5f, 1.0f, 2.0f, 0.5f, 1.0f};
}

void set_all(Lv2TestInstance& plugin, const ParameterValues& values) {
    for (const ParameterInfo& info : kParameters)
        ASSERT_TRUE(plugin.set_control(lv2_symbol(info.id).c_str(), values[info.id]));
}

class Lv2Realtime : public ::testing::TestWithParam<const Lv2PluginLayout*> {
  protected:
    const Lv2PluginLayout& layout = *GetParam();
    const Channels input = test_signal(GetParam()->channels, kFrames, kRate);
};

TEST_P(Lv2Realtime, RunsOnAnotherThreadThanActivate) {
    // As in jalv: the main thread instantiates and activates, a second thread
    // runs every block, delivering the engine's events itself.
    Lv2TestInstance plugin(layout.uri, kRate);
    ASSERT_TRUE(plugin.ok());
    set_all(plugin, settings());
    plugin.activate();
    Channels output;
    std::thread audio([&] { output = plugin.process(input, 256); });
    audio.join();
    EXPECT_EQ(output, direct_engine_output(input, kRate, settings()));
}

TEST_P(Lv2Realtime, ActivatingThreadMayEndFirst) {
    // The run loop of a thread that activated and then ended stays usable.
    Lv2TestInstance plugin(layout.uri, kRate);
    ASSERT_TRUE(plugin.ok());
    set_all(plugin, settings());
    std::thread([&] { plugin.activate(); }).join();
    EXPECT_EQ(plugin.process(input, 100), direct_engine_output(input, kRate, settings()));
}

TEST_P(Lv2Realtime, InstancesRunningInParallelKeepToThemselves) {
    // Two instances activated on one thread and run at the same time on two
    // threads, each changing its controls half-way: each sounds exactly as its
    // own engine driven directly with the same changes.
    ParameterValues first = settings(), second = settings();
    second[kEffectType] = kEffectTremolo;
    second[kFeedbackLevel] = -0.5f;
    second[kForwardVibratoRate] = 6.0f;
    ParameterValues first_after = first, second_after = second;
    first_after[kEffectRate] = 1.5f;
    first_after[kWetMixLevel] = -9.0f;
    second_after[kFeedbackVibratoDepth] = 7.0f;
    second_after[kForwardVibratoLfoFmIndex] = 6.0f;

    const std::uint32_t half = kFrames / 2;
    Channels a(input.size()), b(input.size());
    for (std::size_t c = 0; c < input.size(); ++c) {
        a[c].assign(input[c].begin(), input[c].begin() + half);
        b[c].assign(input[c].begin() + half, input[c].end());
    }
    Lv2TestInstance one(layout.uri, kRate), two(layout.uri, kRate);
    ASSERT_TRUE(one.ok() && two.ok());
    set_all(one, first);
    set_all(two, second);
    one.activate();
    two.activate();
    Channels one_a, one_b, two_a, two_b;
    auto play = [&](Lv2TestInstance& plugin, const ParameterValues& after, Channels& out_a,
                    Channels& out_b) {
        out_a = plugin.process(a, 64);
        set_all(plugin, after);
        out_b = plugin.process(b, 64);
    };
    std::thread t1([&] { play(one, first_after, one_a, one_b); });
    std::thread t2([&] { play(two, second_after, two_a, two_b); });
    t1.join();
    t2.join();

    for (auto [values, after, out_a, out_b] : {std::tuple{first, first_after, &one_a, &one_b},
                                               std::tuple{second, second_after, &two_a, &two_b}}) {
        DirectEngine engine(layout.channels, kRate);
        engine.set(values);
        EXPECT_EQ(*out_a, engine.process(a));
        engine.set(after);
        EXPECT_EQ(*out_b, engine.process(b));
    }
}

TEST_P(Lv2Realtime, RunAllocatesNothing) {
    Lv2TestInstance plugin(layout.uri, kRate, BlockOptions{512, 256});
    ASSERT_TRUE(plugin.ok());
    set_all(plugin, settings());
    plugin.activate();
    // Buffers and the connections are made before counting starts.
    Channels in = input, out = input;
    const int in_port = 0, out_port = static_cast<int>(layout.channels);
    for (std::uint32_t c = 0; c < layout.channels; ++c) {
        lilv_instance_connect_port(plugin.instance(), in_port + c, in[c].data());
        lilv_instance_connect_port(plugin.instance(), out_port + c, out[c].data());
    }
    using pelorin_test::allocations_during;
    long allocations = allocations_during([&] {
        for (std::uint32_t frames : {0u, 1u, 17u, 512u, 1500u, 4000u})
            lilv_instance_run(plugin.instance(), frames);
    });
    // The control changes of the next run go through the same path.
    ASSERT_TRUE(plugin.set_control("effect_rate", 2.0f));
    ASSERT_TRUE(plugin.set_control("enabled", 0.0f));
    allocations += allocations_during([&] { lilv_instance_run(plugin.instance(), 300); });
    ASSERT_TRUE(plugin.set_control("enabled", 1.0f));
    allocations += allocations_during([&] { lilv_instance_run(plugin.instance(), 300); });
    EXPECT_EQ(allocations, 0);
}

TEST_P(Lv2Realtime, AllocationCounterSeesTheModule) {
    // The count above would prove nothing if the module's allocations missed
    // the counter: instantiating (lilv is C and uses malloc; the module's C++
    // uses operator new) must be counted.
    Lv2TestInstance probe(layout.uri, kRate);
    ASSERT_TRUE(probe.ok());
    const LV2_Feature* no_features[] = {nullptr};
    LilvInstance* instance = nullptr;
    const long allocations = pelorin_test::allocations_during(
        [&] { instance = lilv_plugin_instantiate(probe.plugin(), kRate, no_features); });
    ASSERT_NE(instance, nullptr);
    EXPECT_GT(allocations, 0);
    lilv_instance_free(instance);
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2Realtime, ::testing::Values(&kMonoPlugin, &kStereoPlugin),
                         [](const auto& info) {
                             return info.param->channels == 1 ? "Mono" : "Stereo";
                         });

} // namespace
} // namespace pelorin::lv2::test
