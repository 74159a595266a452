// The audio paths allocate nothing, free nothing, lock nothing, sleep
// nothing and make no system call: the engine's render through the kit (set,
// deliver, process, render, scheduled events) for every effect type and tap
// point, mono and stereo, with every parameter changing, parameter sets
// while other engines open and close, and the LV2 plugins' run. The guard is
// shown to see each kind of call first, so a clean result means something.
#include "tests/rt/ArmedHost.h"
#include "tests/rt/RealtimeGuard.h"

#include "engine/PelorinEntry.h"
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using Values = std::array<float, pelorin::kParameterCount>;

// Cycle k of a sweep: every parameter at one of five points of its range
// (bottom, quarter, middle, three quarters, top), different for each k.
Values sweep_values(int k, int effect, int tap) {
    Values v{};
    for (const pelorin::ParameterInfo& p : pelorin::kParameters) {
        const float t = static_cast<float>((k * 7 + static_cast<int>(p.id) * 3) % 5) / 4.0f;
        v[p.id] = p.min_value + t * (p.max_value - p.min_value);
    }
    v[pelorin::kEffectType] = static_cast<float>(effect);
    v[pelorin::kTapPoint] = static_cast<float>(tap);
    v[pelorin::kWetMixLevel] = 0.0f; // keep the wet path audible
    return v;
}

// Memory mappings seen by the guard (none under ThreadSanitizer, where it
// does not watch them).
#if !defined(__SANITIZE_THREAD__)
constexpr unsigned kMappings = 1;
#else
constexpr unsigned kMappings = 0;
#endif

TEST(RealtimeGuard, SeesEachKindOfCall) {
    // The detector itself: each forbidden call made while armed is counted.
    // (Volatile and the asm barrier keep the compiler from removing them.)
    rt::Hits hits;
    {
        rt::Armed armed;
        int* volatile p = new int(1);
        delete p;
        std::mutex m;
        m.lock();
        m.unlock();
#if !defined(__SANITIZE_THREAD__)
        void* volatile mapped =
            mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        munmap(mapped, 4096);
#endif
        const timespec zero{0, 0};
        nanosleep(&zero, nullptr);
        std::this_thread::yield();
        asm volatile("" ::: "memory");
        hits = armed.hits();
    }
    EXPECT_GE(hits.count[rt::kAllocate], 1u + kMappings) << hits.describe();
    EXPECT_GE(hits.count[rt::kFree], 1u + kMappings) << hits.describe();
    EXPECT_GE(hits.count[rt::kLock], 1u) << hits.describe();
    EXPECT_GE(hits.count[rt::kSleep], 2u) << hits.describe();
}

TEST(RealtimeGuard, CountsOnlyTheArmedThread) {
    // Another thread allocates and frees while this one is armed and waits
    // for it by spinning (no lock, no sleep): nothing is counted here.
    std::atomic<int> step{0};
    std::thread worker([&] {
        while (step.load() != 1) {
        }
        int* volatile p = new int(2);
        delete p;
        step.store(2);
    });
    rt::Hits hits;
    {
        rt::Armed armed;
        step.store(1);
        while (step.load() != 2) {
        }
        hits = armed.hits();
    }
    worker.join();
    EXPECT_EQ(hits.total(), 0u) << hits.describe();
}

class KitRender : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(KitRender, EveryEffectTapAndParameterChange) {
    rt::ArmedHost host(PelorinEntry, GetParam());
    int k = 0;
    for (int effect = 0; effect < 5; ++effect)
        for (int tap = 0; tap < 4; ++tap, ++k) {
            const rt::Hits hits = host.audio_cycle(sweep_values(k, effect, tap));
            EXPECT_EQ(hits.total(), 0u) << "Real-time violation in render: " << hits.describe()
                                        << " (effect " << effect << ", tap " << tap << ")";
        }
    EXPECT_TRUE(host.all_calls_succeeded());
}

TEST_P(KitRender, NonFiniteAndOutOfRangeValues) {
    rt::ArmedHost host(PelorinEntry, GetParam());
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 3.5f}) {
        Values v{};
        v.fill(bad);
        const rt::Hits hits = host.audio_cycle(v);
        EXPECT_EQ(hits.total(), 0u) << "Real-time violation in render: " << hits.describe()
                                    << " (every value " << bad << ")";
    }
    EXPECT_TRUE(host.all_calls_succeeded());
}

// Page faults the calling thread has taken so far.
long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The stream format changes between runs (layout and rate, through reset and
// initialize or initialize alone): the rings of the new layout are made then,
// on the host thread, so the runs after it allocate, map, lock and call
// nothing, and take no page faults in the rings (every position of both
// 5-second rings written in each run). Sanitizers fault in their own shadow
// memory, so the fault count is checked only without them.
TEST(KitRenderAcrossFormats, RingsAreReadyBeforeTheRun) {
    struct Format {
        std::uint32_t channels;
        double rate;
        bool reset_first;
    };
    const Format formats[] = {{2, 48000.0, false},
                              {1, 96000.0, true},
                              {2, 44100.0, true},
                              {2, 96000.0, false},
                              {1, 48000.0, false}};
    rt::ArmedHost host(PelorinEntry, 1, 48000.0);
    // Every layout's code has run once before faults are counted.
    host.audio_cycle(sweep_values(0, 2, 3));
    host.change_format(2, 48000.0, false);
    host.audio_cycle(sweep_values(0, 2, 3));
    int k = 1;
    for (const Format& f : formats) {
        host.change_format(f.channels, f.rate, f.reset_first);
        Values v = sweep_values(k++, pelorin::kEffectChopper, 3);
        v[pelorin::kForwardVibratoDelay] = 4500.0f;
        v[pelorin::kFeedbackVibratoDelay] = 4500.0f;
        const rt::Hits cycle = host.audio_cycle(v);
        EXPECT_EQ(cycle.total(), 0u) << "Real-time violation in render: " << cycle.describe()
                                     << " (" << f.channels << " channels, " << f.rate << " Hz)";
        const long before = page_faults();
        const rt::Hits run = host.run_seconds(5.1, f.rate);
        const long faults = page_faults() - before;
        EXPECT_EQ(run.total(), 0u) << "Real-time violation in render: " << run.describe();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_LE(faults, 8) << f.channels << " channels, " << f.rate << " Hz";
#else
        (void)faults;
#endif
    }
    EXPECT_TRUE(host.all_calls_succeeded());
}

INSTANTIATE_TEST_SUITE_P(Layouts, KitRender, ::testing::Values(1u, 2u),
                         [](const auto& info) { return info.param == 1 ? "Mono" : "Stereo"; });

// ---- Parameter sets while other engines come and go ----

// One engine open at 1 kHz (the lowest rate the engine accepts, so many are
// cheap), initialized on this thread; null when anything failed.
AudioUnit open_small_engine() {
    AudioUnit unit = nullptr;
    if (AudioComponentInstanceNew(PelorinEntry, &pelorin::kComponentDescription, &unit) != noErr)
        return nullptr;
    const auto format = AudioStreamBasicDescriptionMakeCanonical(1000.0, 1);
    OSStatus status = noErr;
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        status |= AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                       sizeof format);
    if (status != noErr || AudioUnitInitialize(unit) != noErr) {
        AudioComponentInstanceDispose(unit);
        return nullptr;
    }
    return unit;
}

// The audio thread sets an engine's parameters without pause while the host
// thread opens and closes other engines by the dozen, so the listener index
// is rewritten, grown and rebuilt under the notifier's feet: the notifier
// still never allocates, locks, sleeps or calls the system.
TEST(ParameterSet, StaysRealTimeSafeWhileOtherEnginesOpenAndClose) {
    const AudioUnit unit = open_small_engine();
    ASSERT_NE(unit, nullptr);
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    rt::Hits hits;
    unsigned long sets = 0;
    std::thread audio([&] {
        rt::Armed armed;
        float value = 0.0f;
        while (!stop.load(std::memory_order_acquire)) {
            for (std::uint32_t id = 0; id < pelorin::kParameterCount; ++id) {
                const AudioUnitParameter p{unit, id, kAudioUnitScope_Global, 0};
                AUParameterSet(nullptr, nullptr, &p, value, 0);
                ++sets;
            }
            value = value == 0.0f ? 0.5f : 0.0f;
            started.store(true, std::memory_order_release);
        }
        hits = armed.hits();
    });
    while (!started.load(std::memory_order_acquire))
        std::this_thread::yield();
    for (int round = 0; round < 8; ++round) {
        std::vector<AudioUnit> others;
        for (int i = 0; i < 24; ++i) {
            others.push_back(open_small_engine());
            EXPECT_NE(others.back(), nullptr);
        }
        for (AudioUnit other : others)
            if (other != nullptr)
                AudioComponentInstanceDispose(other);
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_GT(sets, 0u);
    EXPECT_EQ(hits.total(), 0u) << "Real-time violation in AUParameterSet: " << hits.describe();
    CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    AudioComponentInstanceDispose(unit);
}

// ---- The LV2 plugins' run ----

struct LilvWorldDeleter {
    void operator()(LilvWorld* w) const { lilv_world_free(w); }
};
struct LilvNodeDeleter {
    void operator()(LilvNode* n) const { lilv_node_free(n); }
};

class Lv2Run : public ::testing::TestWithParam<const pelorin::lv2::Lv2PluginLayout*> {};

// Keeps the plugin module loaded for the whole program, as hosts usually
// do: lilv closes it with each instance, and what the module's static
// initialisers registered would then be reported as leaked by LeakSanitizer.
void keep_module_loaded() {
    static void* const handle =
        dlopen(PELORIN_LV2_BUILD_DIR "/pelorin.lv2/pelorin.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
}

// The host side of tempo sync: a URID map (used while instantiating only)
// and a worker whose schedule, called from run, only counts.
struct SyncHost {
    std::vector<std::string> uris;
    std::atomic<int> scheduled{0};
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto& uris = static_cast<SyncHost*>(h)->uris;
                         for (std::size_t i = 0; i < uris.size(); ++i)
                             if (uris[i] == uri)
                                 return static_cast<LV2_URID>(i + 1);
                         uris.emplace_back(uri);
                         return static_cast<LV2_URID>(uris.size());
                     }};
    LV2_Worker_Schedule schedule{
        this, [](LV2_Worker_Schedule_Handle h, uint32_t, const void*) -> LV2_Worker_Status {
            static_cast<SyncHost*>(h)->scheduled.fetch_add(1);
            return LV2_WORKER_SUCCESS;
        }};
    LV2_Feature map_feature{LV2_URID__map, &map};
    LV2_Feature schedule_feature{LV2_WORKER__schedule, &schedule};
    const LV2_Feature* features[3] = {&map_feature, &schedule_feature, nullptr};
};

// A sequence holding one time:Position with `tempo` (none when 0).
void write_position(std::vector<std::uint64_t>& buffer, LV2_URID_Map* map, float tempo) {
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, map);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(buffer.data()),
                              buffer.size() * sizeof(std::uint64_t));
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    if (tempo > 0.0f) {
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, map->map(map->handle, LV2_TIME__Position));
        lv2_atom_forge_key(&forge, map->map(map->handle, LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, tempo);
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
}

TEST_P(Lv2Run, RunOnTheAudioThread) {
    const pelorin::lv2::Lv2PluginLayout& layout = *GetParam();
    keep_module_loaded();
    std::unique_ptr<LilvWorld, LilvWorldDeleter> world(lilv_world_new());
    std::unique_ptr<LilvNode, LilvNodeDeleter> bundle(
        lilv_new_file_uri(world.get(), nullptr, PELORIN_LV2_BUILD_DIR "/pelorin.lv2/"));
    lilv_world_load_bundle(world.get(), bundle.get());
    std::unique_ptr<LilvNode, LilvNodeDeleter> uri(lilv_new_uri(world.get(), layout.uri));
    const LilvPlugin* plugin =
        lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), uri.get());
    ASSERT_NE(plugin, nullptr) << layout.uri;
    SyncHost host;
    LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, host.features);
    ASSERT_NE(instance, nullptr);

    constexpr std::uint32_t kLongest = 9000; // longer than the module's largest piece
    std::vector<std::vector<float>> in(layout.channels, std::vector<float>(kLongest, 0.25f));
    std::vector<std::vector<float>> out(layout.channels, std::vector<float>(kLongest));
    std::array<float, pelorin::kParameterCount> controls{};
    float enabled = 1.0f;
    for (const pelorin::ParameterInfo& p : pelorin::kParameters)
        controls[p.id] = p.default_value;
    for (std::uint32_t c = 0; c < layout.channels; ++c) {
        lilv_instance_connect_port(instance, layout.input_port(c), in[c].data());
        lilv_instance_connect_port(instance, layout.output_port(c), out[c].data());
    }
    for (std::uint32_t id = 0; id < pelorin::kParameterCount; ++id)
        lilv_instance_connect_port(instance, layout.parameter_port(id), &controls[id]);
    lilv_instance_connect_port(instance, layout.enabled_port(), &enabled);
    // Tempo sync on: the sync ports take turns with note values and "Off",
    // and the time port brings a tempo now and then.
    std::array<float, pelorin::lv2::kSyncPortCount> sync{};
    for (std::uint32_t i = 0; i < sync.size(); ++i)
        lilv_instance_connect_port(instance, layout.sync_port(i), &sync[i]);
    std::vector<std::uint64_t> time(64);
    write_position(time, &host.map, 0.0f);
    lilv_instance_connect_port(instance, layout.time_port(), time.data());
    std::array<float, pelorin::lv2::kSyncPortCount> in_use{};
    for (std::uint32_t i = 0; i < in_use.size(); ++i)
        lilv_instance_connect_port(instance, layout.in_use_port(i), &in_use[i]);
    lilv_instance_activate(instance);

    // The host's audio thread: controls written, then run, all armed.
    std::vector<std::string> violations;
    std::thread audio([&] {
        int k = 0;
        for (int effect = 0; effect < 5; ++effect)
            for (int tap = 0; tap < 4; ++tap, ++k) {
                rt::Hits hits;
                // Host work outside the check: the tempo's atom.
                write_position(time, &host.map, k < 2 || k % 3 == 1 ? 0.0f : 60.0f + 7.0f * k);
                {
                    rt::Armed armed;
                    for (std::uint32_t i = 0; i < sync.size(); ++i)
                        sync[i] = static_cast<float>((k + 4 * i) % 21); // 20: beyond the last
                    const Values v = sweep_values(k, effect, tap);
                    for (std::uint32_t id = 0; id < pelorin::kParameterCount; ++id)
                        controls[id] = v[id];
                    enabled = (k % 7 == 6) ? 0.0f : 1.0f; // bypass now and then
                    for (std::uint32_t frames : {0u, 1u, 64u, 512u, kLongest})
                        lilv_instance_run(instance, frames);
                    hits = armed.hits();
                }
                if (hits.total() != 0)
                    violations.push_back("effect " + std::to_string(effect) + ", tap " +
                                         std::to_string(tap) + ": " + hits.describe());
            }
    });
    audio.join();
    for (const std::string& v : violations)
        ADD_FAILURE() << "Real-time violation in LV2 run: " << v;
    EXPECT_TRUE(violations.empty());
    // Synced before the first tempo: the default-tempo message was asked for
    // once through the worker.
    EXPECT_EQ(host.scheduled.load(), 1);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2Run,
                         ::testing::Values(&pelorin::lv2::kMonoPlugin,
                                           &pelorin::lv2::kStereoPlugin),
                         [](const auto& info) {
                             return info.param->channels == 1 ? "Mono" : "Stereo";
                         });

} // namespace
