// The JACK process callback of `pelorin live` allocates nothing, frees
// nothing, locks nothing, sleeps nothing and makes no system call: the
// callback itself (LiveClient::process: port buffers, the transport's
// tempo, sync, the engine's run loop, the render) runs inside the guard on
// the real JACK process thread of a private dummy server, mono and stereo,
// while the main thread sets parameters as the editor does, the test's own
// client (the timebase master) changes the tempo, and the block size
// changes twice (the engine muted and re-initialized meanwhile).
#include "tests/hosts/live/LiveTestSupport.h"
#include "tests/rt/RealtimeGuard.h"

#include "hosts/live/LiveClient.h"
#include "hosts/live/LiveEngine.h"
#include "platform/AudioToolbox/AudioToolbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace {

using namespace live_test;

struct GuardedProcess {
    pelorin::live::LiveClient* client = nullptr;
    std::atomic<unsigned> cycles{0};
    std::atomic<unsigned> violations{0};
    rt::Hits first{};
    std::atomic<bool> first_ready{false};
    bool allocate_too = false; // the guard's own check: one allocation per cycle
};

int guarded_process(jack_nframes_t frames, void* arg) {
    auto* guarded = static_cast<GuardedProcess*>(arg);
    rt::arm();
    const int result = pelorin::live::LiveClient::process(frames, guarded->client);
    if (guarded->allocate_too) {
        int* volatile p = new int(1);
        delete p;
    }
    const rt::Hits hits = rt::disarm();
    guarded->cycles.fetch_add(1, std::memory_order_relaxed);
    if (hits.total() != 0 && guarded->violations.fetch_add(1, std::memory_order_relaxed) == 0) {
        guarded->first = hits;
        guarded->first_ready.store(true, std::memory_order_release);
    }
    return result;
}

class LiveProcess : public ::testing::TestWithParam<int> {};

TEST_P(LiveProcess, TheJackCallbackStaysRealTimeSafe) {
    if (!installed("jackd"))
        GTEST_SKIP() << "jackd is not installed (scripts/setup installs it)";
    const int channels = GetParam();
    TempFolder folder;
    JackServer server(folder.path());
    ASSERT_TRUE(server.ready()) << server.log();
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);

    TestClient master(server.name(), "rt_master", channels);
    ASSERT_TRUE(master.ok());
    std::vector<std::vector<float>> noise(channels, std::vector<float>(997));
    std::uint32_t state = 12345;
    for (auto& channel : noise)
        for (float& x : channel) {
            state = state * 1664525u + 1013904223u;
            x = static_cast<float>(static_cast<std::int32_t>(state >> 8)) / float(1 << 24);
        }
    master.play(noise, true);
    master.become_timebase_master(90.0);
    ASSERT_TRUE(master.activate());
    master.start_at(master.now());

    pelorin::live::LiveClient client("rt_live", channels);
    pelorin::live::SyncBeats sync{1.0, 0.0, 0.5, 0.0, 0.75}; // effect rate, two more
    pelorin::cli::ParameterValues values = pelorin::cli::default_parameter_values();
    values[pelorin::kEffectType] = 2.0f;
    values[pelorin::kDryMixLevel] = -6.0f;
    pelorin::live::LiveEngine engine(channels, client.sample_rate(), client.buffer_size(), values,
                                     sync, 120.0);
    client.attach(engine);
    GuardedProcess guarded;
    guarded.client = &client;
    ASSERT_EQ(jack_set_process_callback(client.client(), &guarded_process, &guarded), 0);
    client.activate();
    std::string error;
    for (int c = 0; c < channels; ++c)
        ASSERT_TRUE(client.connect_input(c, master.port("out", c), &error)) << error;

    // The main thread's part: parameter sets as from the editor, tempo
    // changes, block sizes 512 and back to 256, each followed as the
    // program follows them.
    unsigned reconfigurations = 0;
    const auto follow_until = [&](const std::function<bool()>& done) {
        return eventually([&] {
            if (pelorin::live::follow_server_changes(client, engine).reconfigured)
                ++reconfigurations;
            return done();
        });
    };
    for (int round = 0; round < 40; ++round) {
        for (std::uint32_t id = 0; id < pelorin::kParameterCount; ++id) {
            const pelorin::ParameterInfo& p = pelorin::kParameters[id];
            const float t = static_cast<float>((round * 7 + static_cast<int>(id) * 3) % 5) / 4.0f;
            const AudioUnitParameter parameter{engine.unit(), id, kAudioUnitScope_Global, 0};
            AUParameterSet(nullptr, nullptr, &parameter, p.min_value + t * (p.max_value - p.min_value),
                           0);
        }
        master.set_tempo(60.0 + 3.0 * round);
        const unsigned before = guarded.cycles.load();
        ASSERT_TRUE(follow_until([&] { return guarded.cycles.load() >= before + 2; }));
        if (round == 10 || round == 25) {
            ASSERT_EQ(jack_set_buffer_size(master.client(), round == 10 ? 512 : 256), 0);
            ASSERT_TRUE(follow_until([&] {
                return !engine.differs_from(client.sample_rate(), round == 10 ? 512u : 256u) &&
                       !engine.muted();
            })) << "the engine was not re-initialized for the new block size";
        }
    }
    jack_deactivate(client.client());
    EXPECT_GT(guarded.cycles.load(), 80u);
    EXPECT_EQ(reconfigurations, 2u);
    EXPECT_TRUE(engine.host_tempo_seen());
    EXPECT_EQ(guarded.violations.load(), 0u)
        << "Real-time violation in the JACK process callback: "
        << (guarded.first_ready.load(std::memory_order_acquire) ? guarded.first.describe()
                                                               : std::string("?"));
}

// The guard sees what the callback's thread does: with one allocation added
// to each cycle, every cycle is reported.
TEST(LiveProcessGuard, SeesAnAllocationOnTheJackThread) {
    if (!installed("jackd"))
        GTEST_SKIP() << "jackd is not installed (scripts/setup installs it)";
    TempFolder folder;
    JackServer server(folder.path());
    ASSERT_TRUE(server.ready()) << server.log();
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    pelorin::live::LiveClient client("rt_live", 1);
    pelorin::live::LiveEngine engine(1, client.sample_rate(), client.buffer_size(),
                                     pelorin::cli::default_parameter_values(), {}, 120.0);
    client.attach(engine);
    GuardedProcess guarded;
    guarded.client = &client;
    guarded.allocate_too = true;
    ASSERT_EQ(jack_set_process_callback(client.client(), &guarded_process, &guarded), 0);
    client.activate();
    ASSERT_TRUE(eventually([&] { return guarded.cycles.load() >= 10; }));
    jack_deactivate(client.client());
    EXPECT_EQ(guarded.violations.load(), guarded.cycles.load());
    ASSERT_TRUE(guarded.first_ready.load(std::memory_order_acquire));
    EXPECT_GE(guarded.first.count[rt::kAllocate], 1u) << guarded.first.describe();
}

INSTANTIATE_TEST_SUITE_P(Layouts, LiveProcess, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Mono" : "Stereo"; });

} // namespace
