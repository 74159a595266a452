// Tempo sync of the LV2 plugins: the sync ports set their parameter from the
// tempo of time:Position atoms, through lilv as a host would, compared with
// the engine driven directly with the rate or delay set in Hz or ms; the
// default tempo and its one message, with the plugin class and a host log
// of the test's own.
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "hosts/lv2/PelorinLv2Plugin.h"
#include "tests/hosts/lv2/DirectEngine.h"
#include "tests/hosts/lv2/Lv2TestInstance.h"
#include "tests/hosts/lv2/Lv2TestWorld.h"

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/time/time.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace pelorin::lv2::test {
namespace {

// A low rate keeps the renders short while slow notes still show: two
// seconds hold a full cycle of anything from 0.5 Hz up.
constexpr double kRate = 1000.0;

// Each sync port value's length in beats, worked out from its name: a whole
// note (or a bar) is four beats, a dot adds half, a triplet takes two thirds.
// Index k - 1 for port value k.
const double kBeats[] = {
    4.0 * 8,         4.0 * 4,         4.0 * 2,          4.0,
    4.0 / 2 * 1.5,   4.0 / 2,         4.0 / 2 * 2 / 3,  4.0 / 4 * 1.5,
    4.0 / 4,         4.0 / 4 * 2 / 3, 4.0 / 8 * 1.5,    4.0 / 8,
    4.0 / 8 * 2 / 3, 4.0 / 16 * 1.5,  4.0 / 16,         4.0 / 16 * 2 / 3,
    4.0 / 32 * 1.5,  4.0 / 32,        4.0 / 32 * 2 / 3,
};
constexpr std::uint32_t kNoteCount = 19;

struct SyncCase {
    const char* sync_symbol;
    const char* parameter_symbol;
    std::uint32_t id;
    double maximum;          // the parameter's top, Hz or ms
    bool delay;              // the note's length rather than its rate
    ParameterValues setting; // what makes the parameter audible
    std::uint32_t frames;
};

ParameterValues with(std::initializer_list<std::pair<std::uint32_t, float>> changes) {
    ParameterValues values = default_values();
    for (auto [id, value] : changes)
        values[id] = value;
    return values;
}

// Wet only, each parameter where it is heard: the tremolo after the effect,
// each vibrato swept 4 ms deep (rates) or holding a plain echo (delays).
const SyncCase kCases[] = {
    {"effect_rate_sync", "effect_rate", kEffectRate, 20.0, false,
     with({{kTapPoint, 2}, {kEffectType, kEffectTremolo}, {kEffectWidth, 1.0f}}), 2000},
    {"forward_vibrato_rate_sync", "forward_vibrato_rate", kForwardVibratoRate, 10.0, false,
     with({{kTapPoint, 1}, {kForwardVibratoDelay, 5.0f}, {kForwardVibratoDepth, 4.0f}}), 2000},
    {"feedback_vibrato_rate_sync", "feedback_vibrato_rate", kFeedbackVibratoRate, 10.0, false,
     with({{kTapPoint, 3},
           {kEffectType, kEffectNone},
           {kFeedbackLevel, 0.0f},
           {kFeedbackVibratoDelay, 5.0f},
           {kFeedbackVibratoDepth, 4.0f}}),
     2000},
    {"forward_vibrato_delay_sync", "forward_vibrato_delay", kForwardVibratoDelay, 4500.0, true,
     with({{kTapPoint, 1}}), 5000},
    {"feedback_vibrato_delay_sync", "feedback_vibrato_delay", kFeedbackVibratoDelay, 4500.0, true,
     with({{kTapPoint, 3}, {kEffectType, kEffectNone}, {kFeedbackLevel, 0.0f}}), 5000},
};

float largest_difference(const Channels& a, const Channels& b) {
    float largest = 0.0f;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            largest = std::max(largest, std::fabs(a[c][i] - b[c][i]));
    return largest;
}

// Through lilv: the sync port set to `note`, the parameter's own port to a
// value it must not use, the tempo sent in the first block.
Channels synced_render(const SyncCase& c, std::uint32_t note, float tempo, const Channels& input) {
    Lv2TestInstance plugin(kMonoPlugin.uri, kRate, BlockOptions{});
    EXPECT_TRUE(plugin.ok());
    for (const ParameterInfo& info : kParameters)
        plugin.set_control(std::string(lv2_symbol(info.id).view()), c.setting[info.id]);
    EXPECT_TRUE(plugin.set_control(c.parameter_symbol, static_cast<float>(c.maximum / 3)));
    EXPECT_TRUE(plugin.set_control(c.sync_symbol, static_cast<float>(note)));
    plugin.activate();
    plugin.queue_tempo(0, tempo);
    return plugin.process(input, 100);
}

TEST(Lv2Sync, EveryNoteOfEachSyncPortAtThreeTemposSoundsLikeTheValueInHzOrMs) {
    for (const SyncCase& c : kCases) {
        const Channels input = test_signal(1, c.frames, kRate);
        for (float tempo : {60.0f, 120.0f, 133.0f}) {
            for (std::uint32_t note = 1; note <= kNoteCount; ++note) {
                SCOPED_TRACE(std::string(c.sync_symbol) + " = " + std::to_string(note) + " at " +
                             std::to_string(tempo) + " BPM");
                // A beat lasts 60 / tempo seconds.
                const double seconds = kBeats[note - 1] * 60.0 / tempo;
                const double value =
                    std::min(c.delay ? seconds * 1000.0 : 1.0 / seconds, c.maximum);
                ParameterValues expected_setting = c.setting;
                expected_setting[c.id] = static_cast<float>(value);
                const Channels expected = direct_engine_output(input, kRate, expected_setting, 100);
                EXPECT_LE(largest_difference(synced_render(c, note, tempo, input), expected),
                          1e-4f);
            }
        }
    }
}

// The same render with the value off by a tenth must differ, or the
// comparison above would prove nothing.
TEST(Lv2Sync, TheComparisonSeesAWrongRateOrDelay) {
    for (const SyncCase& c : kCases) {
        SCOPED_TRACE(c.sync_symbol);
        const Channels input = test_signal(1, c.frames, kRate);
        // 1/4 at 120 BPM: 2 Hz or 500 ms.
        ParameterValues wrong = c.setting;
        wrong[c.id] = c.delay ? 550.0f : 2.2f;
        EXPECT_GT(largest_difference(synced_render(c, 9, 120.0f, input),
                                     direct_engine_output(input, kRate, wrong, 100)),
                  1e-2f);
    }
}

TEST(Lv2Sync, OffLeavesTheHzPortInCharge) {
    const SyncCase& c = kCases[0];
    const Channels input = test_signal(1, c.frames, kRate);
    Lv2TestInstance plugin(kMonoPlugin.uri, kRate, BlockOptions{});
    ASSERT_TRUE(plugin.ok());
    for (const ParameterInfo& info : kParameters)
        plugin.set_control(std::string(lv2_symbol(info.id).view()), c.setting[info.id]);
    plugin.set_control("effect_rate", 7.0f);
    plugin.activate();
    plugin.queue_tempo(0, 133.0f);
    ParameterValues expected = c.setting;
    expected[kEffectRate] = 7.0f;
    EXPECT_LE(largest_difference(plugin.process(input, 100),
                                 direct_engine_output(input, kRate, expected, 100)),
              1e-4f);
}

// The "in use" outputs report what each parameter is set with: the note's
// rate or length at the host's tempo while synced, else the parameter's own
// port as the plugin applies it (clamped, NaN as the default).
TEST(Lv2Sync, TheInUsePortsReportTheNotesValueAtTheTempoOrTheOwnPort) {
    const std::string in_use[] = {"effect_rate_in_use", "forward_vibrato_rate_in_use",
                                  "feedback_vibrato_rate_in_use", "forward_vibrato_delay_in_use",
                                  "feedback_vibrato_delay_in_use"};
    for (std::size_t k = 0; k < std::size(kCases); ++k) {
        const SyncCase& c = kCases[k];
        SCOPED_TRACE(c.sync_symbol);
        const ParameterInfo& info = kParameters[c.id];
        Lv2TestInstance plugin(kStereoPlugin.uri, kRate, BlockOptions{});
        ASSERT_TRUE(plugin.ok());
        const float own = static_cast<float>(c.maximum / 3);
        ASSERT_TRUE(plugin.set_control(c.parameter_symbol, own));
        plugin.activate();
        for (float tempo : {60.0f, 133.0f}) {
            for (std::uint32_t note = 1; note <= kNoteCount; ++note) {
                SCOPED_TRACE(std::to_string(note) + " at " + std::to_string(tempo) + " BPM");
                ASSERT_TRUE(plugin.set_control(c.sync_symbol, static_cast<float>(note)));
                plugin.queue_tempo(0, tempo);
                plugin.process(test_signal(2, 200, kRate), 100);
                // A note of b beats lasts b * 60 / tempo s: that many ms, or one cycle.
                const double seconds = kBeats[note - 1] * 60.0 / tempo;
                const double expected =
                    std::min(c.delay ? seconds * 1000.0 : 1.0 / seconds, c.maximum);
                EXPECT_NEAR(plugin.control(in_use[k]), expected, expected * 1e-6);
            }
        }
        // Off: the own port, as applied.
        const float nan = std::nanf("");
        const float cases[][2] = {{own, own},
                                  {-1.0f, info.min_value},
                                  {static_cast<float>(c.maximum * 2), info.max_value},
                                  {nan, info.default_value}};
        ASSERT_TRUE(plugin.set_control(c.sync_symbol, 0.0f));
        for (const auto& [port, applied] : cases) {
            ASSERT_TRUE(plugin.set_control(c.parameter_symbol, port));
            plugin.process(test_signal(2, 200, kRate), 100);
            EXPECT_EQ(plugin.control(in_use[k]), applied) << port;
        }
    }
}

// A tempo change in block k reaches the tremolo in block k: the engine takes
// the rate at the start of each block, so the direct render changes it
// between the same blocks.
TEST(Lv2Sync, ATempoChangeReachesTheOscillatorFromItsBlockOn) {
    const SyncCase& c = kCases[0];
    constexpr std::uint32_t kBlock = 100, kChangeBlock = 7, kBlocks = 20;
    const Channels input = test_signal(1, kBlock * kBlocks, kRate);
    Lv2TestInstance plugin(kMonoPlugin.uri, kRate, BlockOptions{});
    ASSERT_TRUE(plugin.ok());
    for (const ParameterInfo& info : kParameters)
        plugin.set_control(std::string(lv2_symbol(info.id).view()), c.setting[info.id]);
    plugin.set_control("effect_rate_sync", 9.0f); // 1/4
    plugin.activate();
    plugin.queue_tempo(0, 120.0f);
    plugin.queue_tempo(kChangeBlock, 90.0f);
    const Channels synced = plugin.process(input, kBlock);
    // The value in use after the last block: the quarter note at 90 BPM.
    EXPECT_FLOAT_EQ(plugin.control("effect_rate_in_use"), 90.0f / 60.0f);

    // A quarter note: 2 Hz at 120 BPM, 1.5 Hz at 90.
    DirectEngine engine(1, kRate, kBlock);
    ASSERT_TRUE(engine.ok());
    ParameterValues values = c.setting;
    Channels expected(1);
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        values[kEffectRate] = b < kChangeBlock ? 2.0f : 1.5f;
        engine.set(values);
        const Channels piece = engine.process({std::vector<float>(
            input[0].begin() + b * kBlock, input[0].begin() + (b + 1) * kBlock)});
        expected[0].insert(expected[0].end(), piece[0].begin(), piece[0].end());
    }
    EXPECT_LE(largest_difference(synced, expected), 1e-4f);

    // Changed one block late, the output differs.
    DirectEngine late(1, kRate, kBlock);
    Channels late_output(1);
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        values[kEffectRate] = b <= kChangeBlock ? 2.0f : 1.5f;
        late.set(values);
        const Channels piece = late.process({std::vector<float>(
            input[0].begin() + b * kBlock, input[0].begin() + (b + 1) * kBlock)});
        late_output[0].insert(late_output[0].end(), piece[0].begin(), piece[0].end());
    }
    EXPECT_GT(largest_difference(synced, late_output), 1e-3f);
}

// ------------------------------------------------- default tempo and its log

struct HostLog {
    std::vector<std::string> messages; // "W " for a log:Warning, "? " for any other type
    static std::string prefix(LV2_URID type) {
        return type == Lv2TestWorld::get().urids().map(LV2_LOG__Warning) ? "W " : "? ";
    }
    static int print(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
        char text[512];
        va_list arguments;
        va_start(arguments, format);
        const int n = std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        static_cast<HostLog*>(handle)->messages.push_back(prefix(type) + text);
        return n;
    }
    static int vprint(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list arguments) {
        char text[512];
        const int n = std::vsnprintf(text, sizeof text, format, arguments);
        static_cast<HostLog*>(handle)->messages.push_back(prefix(type) + text);
        return n;
    }
};

struct HostWorker {
    int scheduled = 0;
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, uint32_t, const void*) {
        ++static_cast<HostWorker*>(handle)->scheduled;
        return LV2_WORKER_SUCCESS;
    }
};

struct SyncHost {
    HostLog log;
    HostWorker worker;
    LV2_Log_Log log_data{&log, HostLog::print, HostLog::vprint};
    LV2_Worker_Schedule schedule_data{&worker, HostWorker::schedule};
    LV2_Feature log_feature{LV2_LOG__log, &log_data};
    LV2_Feature map_feature{LV2_URID__map, Lv2TestWorld::get().urids().map_feature()};
    LV2_Feature schedule_feature{LV2_WORKER__schedule, &schedule_data};
    std::vector<float> in = std::vector<float>(64, 0.0f), out = std::vector<float>(64);
    std::array<float, kParameterCount> controls{};
    std::array<float, kSyncPortCount> sync{};
    float enabled = 1.0f;
    std::vector<std::uint64_t> time = std::vector<std::uint64_t>(32);

    std::unique_ptr<PelorinLv2Plugin> open(bool with_worker) {
        std::vector<const LV2_Feature*> features = {&log_feature, &map_feature};
        if (with_worker)
            features.push_back(&schedule_feature);
        features.push_back(nullptr);
        auto plugin = PelorinLv2Plugin::create(kMonoPlugin, 48000.0, features.data());
        if (!plugin)
            return plugin;
        for (const ParameterInfo& info : kParameters)
            controls[info.id] = info.default_value;
        plugin->connect_port(kMonoPlugin.input_port(0), in.data());
        plugin->connect_port(kMonoPlugin.output_port(0), out.data());
        for (std::uint32_t id = 0; id < kParameterCount; ++id)
            plugin->connect_port(kMonoPlugin.parameter_port(id), &controls[id]);
        plugin->connect_port(kMonoPlugin.enabled_port(), &enabled);
        for (std::uint32_t s = 0; s < kSyncPortCount; ++s)
            plugin->connect_port(kMonoPlugin.sync_port(s), &sync[s]);
        plugin->connect_port(kMonoPlugin.time_port(), time.data());
        write_sequence(nullptr);
        plugin->activate();
        return plugin;
    }

    void write_sequence(const double* tempo) {
        UridMap& urids = Lv2TestWorld::get().urids();
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, urids.map_feature());
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(time.data()),
                                  time.size() * sizeof(std::uint64_t));
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (tempo != nullptr) {
            // As a double this time: hosts send either.
            lv2_atom_forge_frame_time(&forge, 3);
            lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_TIME__Position));
            lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerMinute));
            lv2_atom_forge_double(&forge, *tempo);
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
    }

    int default_tempo_messages() const {
        return static_cast<int>(
            std::count_if(log.messages.begin(), log.messages.end(), [](const std::string& m) {
                return m.starts_with("W ") && m.find("sends no tempo") != std::string::npos &&
                       m.find("120 BPM") != std::string::npos;
            }));
    }
};

TEST(Lv2SyncDefaultTempo, IsSaidOnceFromTheWorkerNeverFromRun) {
    SyncHost host;
    auto plugin = host.open(true);
    ASSERT_NE(plugin, nullptr);
    plugin->run(64); // nothing synced: nothing to say
    EXPECT_EQ(host.worker.scheduled, 0);
    host.sync[0] = 12.0f; // 1/8
    plugin->run(64);
    plugin->run(64);
    EXPECT_EQ(host.worker.scheduled, 1);
    EXPECT_EQ(host.default_tempo_messages(), 0); // run wrote nothing
    EXPECT_EQ(plugin->tempo(), 120.0);
    plugin->work(nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(host.default_tempo_messages(), 1);
    plugin->run(64);
    plugin->deactivate();
    plugin.reset();
    EXPECT_EQ(host.worker.scheduled, 1);
    EXPECT_EQ(host.default_tempo_messages(), 1);
}

TEST(Lv2SyncDefaultTempo, WithoutAWorkerIsSaidAtDeactivate) {
    SyncHost host;
    auto plugin = host.open(false);
    ASSERT_NE(plugin, nullptr);
    host.sync[4] = 9.0f;
    plugin->run(64);
    EXPECT_EQ(host.default_tempo_messages(), 0);
    plugin->deactivate();
    EXPECT_EQ(host.default_tempo_messages(), 1);
    plugin.reset();
    EXPECT_EQ(host.default_tempo_messages(), 1);
}

TEST(Lv2SyncDefaultTempo, AHostTempoIsFollowedAndNothingIsSaid) {
    SyncHost host;
    auto plugin = host.open(true);
    ASSERT_NE(plugin, nullptr);
    host.sync[1] = 9.0f;
    const double tempo = 97.5;
    host.write_sequence(&tempo);
    plugin->run(64);
    EXPECT_EQ(plugin->tempo(), 97.5);
    host.write_sequence(nullptr);
    plugin->run(64);
    EXPECT_EQ(plugin->tempo(), 97.5); // kept until the next position
    plugin->deactivate();
    plugin.reset();
    EXPECT_EQ(host.worker.scheduled, 0);
    EXPECT_EQ(host.default_tempo_messages(), 0);
}

TEST(Lv2SyncPortValues, SelectNotesRoundedWithOffBelowAHalf) {
    struct Case {
        float port;
        double beats;
    };
    const Case cases[] = {{0.0f, 0.0},       {0.4f, 0.0},       {NAN, 0.0},          {-3.0f, 0.0},
                          {1.0f, 32.0},      {9.0f, 1.0},       {8.6f, 1.0},         {12.0f, 0.5},
                          {19.0f, 1.0 / 12}, {25.0f, 1.0 / 12}, {INFINITY, 1.0 / 12}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PelorinLv2Plugin::sync_beats(c.port), c.beats) << c.port;
}

} // namespace
} // namespace pelorin::lv2::test
