// `pelorin live` on a private dummy JACK server, run as a user runs it
// (the program in a child process), with JACK clients of the test's own:
// - a known signal played into it comes out as `pelorin process` renders
//   the same signal (with the silence before it) with the same preset, bit
//   for bit, once the round trip's latency (whole blocks) is aligned;
// - with the test's client as timebase master, a synced rate follows the
//   transport's tempo (90, then 100 BPM); without one, --bpm, said once;
// - a block-size change (jack_bufsize) re-initializes it and the audio
//   comes back; a server killed under it ends it with status 1 and a
//   message within 5 s; SIGTERM ends it cleanly with its state saved, and
//   the saved state (sync included) is loaded again;
// - a minimal NSM server of the test's own starts it, has it save, and
//   ends it.
#include "tests/hosts/live/LiveTestSupport.h"
#include "tests/support/FloatWav.h"

#include <gtest/gtest.h>
#include <lo/lo.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>

namespace {

using namespace live_test;

constexpr std::uint32_t kPeriod = 256;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line))
        lines.push_back(line);
    return lines;
}

bool has_line(const fs::path& file, const std::string& line) {
    for (const std::string& l : lines_of(read_file(file)))
        if (l == line)
            return true;
    return false;
}

// The frame of the "start FRAME" report line, once there is one.
std::optional<std::uint32_t> start_frame(const fs::path& file) {
    for (const std::string& l : lines_of(read_file(file)))
        if (l.rfind("start ", 0) == 0)
            return static_cast<std::uint32_t>(std::stoul(l.substr(6)));
    return std::nullopt;
}

std::string float_text(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// A stereo test signal: a chord of two sines per channel with a decaying
// click every 1000 frames, different on each side.
std::vector<std::vector<float>> test_signal(std::size_t frames) {
    std::vector<std::vector<float>> s(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const double click = std::exp(-static_cast<double>(i % 1000) / 40.0);
        s[0][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) +
                                     0.2 * std::sin(2 * M_PI * 331 * t) + 0.2 * click);
        s[1][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 147 * t) +
                                     0.2 * std::sin(2 * M_PI * 523 * t) - 0.2 * click);
    }
    return s;
}

class LiveJack : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"jackd", "jack_bufsize"})
            if (!installed(program))
                GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        ASSERT_FALSE(folder_.path().empty());
        server_ = std::make_unique<JackServer>(folder_.path());
        ASSERT_TRUE(server_->ready()) << "the JACK server did not start:\n" << server_->log();
    }
    void TearDown() override {
        live_.reset();
        server_.reset();
    }

    fs::path file(const std::string& name) const { return folder_.path() / name; }

    // `pelorin live --no-editor --report --quiet ARGS...` on the private server.
    // `program` "pelorin-live" starts the link that runs `pelorin live`.
    void start_live(std::vector<std::string> args, std::vector<std::string> env = {},
                    const std::string& program = "pelorin") {
        std::vector<std::string> argv = {PELORIN_PROGRAM, "live", "--no-editor", "--report",
                                         "--quiet"};
        if (program != "pelorin") {
            argv.erase(argv.begin(), argv.begin() + 2);
            argv.insert(argv.begin(), (fs::path(PELORIN_PROGRAM).parent_path() / program).string());
        }
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back(server_->env());
        env.push_back("HOME=" + folder_.path().string());
        env.push_back("XDG_CONFIG_HOME=" + (folder_.path() / "config").string());
        // A run's report starts empty: nothing of an earlier run is read as its.
        std::error_code ignored;
        fs::remove(file("live.out"), ignored);
        fs::remove(file("live.err"), ignored);
        live_ = std::make_unique<Child>(argv, env, file("live.out"), file("live.err"));
    }
    std::string live_logs() const {
        return "stdout:\n" + read_file(file("live.out")) + "stderr:\n" +
               read_file(file("live.err")) + "jackd:\n" + server_->log();
    }
    // The report's "start FRAME", once the program's first block rendered.
    std::optional<std::uint32_t> wait_for_start() {
        std::optional<std::uint32_t> frame;
        eventually([&] { return (frame = start_frame(file("live.out"))).has_value(); }, 20s);
        return frame;
    }

    TempFolder folder_;
    std::unique_ptr<JackServer> server_;
    std::unique_ptr<Child> live_;
};

// The preset and the layout of each round trip: a chorus in stereo, and in
// mono a tremolo whose rate follows the tempo (120 BPM here, as the preset's
// values for `pelorin process` are).
struct RoundTrip {
    const char* preset;
    int channels;
};

class LiveRoundTrip : public LiveJack, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(LiveRoundTrip, PlaysASignalThroughThePresetExactlyAsProcessDoes) {
    const std::string preset = GetParam().preset;
    const int channels = GetParam().channels;
    const std::size_t length = 24000;
    auto signal = test_signal(length);
    signal.resize(static_cast<std::size_t>(channels));
    constexpr std::size_t kSlack = 8 * kPeriod; // the latency may be whole blocks
    // The server runs synchronously (-S): a client late under load delays
    // the cycle instead of losing a block. Should a block be lost to an
    // xrun all the same, what the program heard is unknown: a run that
    // does not match and saw an xrun is made again, at most three times.
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 3) << "an xrun in every run\n" << live_logs();
        const std::string tag = std::to_string(attempt);
        TestClient player(server_->name(), "lt_player" + tag, channels);
        TestClient recorder(server_->name(), "lt_recorder" + tag, channels);
        ASSERT_TRUE(player.ok() && recorder.ok());
        player.play(signal);
        recorder.record(length + kSlack);
        ASSERT_TRUE(player.activate() && recorder.activate());
        std::vector<std::string> args = {"--preset", preset, "--name", "lt_pelorin" + tag,
                                         "--channels", std::to_string(channels)};
        for (int c = 0; c < channels; ++c)
            args.insert(args.end(), {"--in", player.port("out", c), "--out", recorder.port("in", c)});
        start_live(args);
        const std::optional<std::uint32_t> first = wait_for_start();
        ASSERT_TRUE(first) << live_logs();
        ASSERT_TRUE(eventually([&] { return player.connected(true) && recorder.connected(false); }))
            << live_logs();
        // The signal starts on a block boundary of the program's, a few blocks on.
        const unsigned xruns_before = player.xruns();
        const std::uint32_t now = player.now();
        const std::uint32_t blocks = (now - *first) / kPeriod + 8;
        const std::uint32_t start = *first + blocks * kPeriod;
        player.start_at(start);
        recorder.start_at(start);
        ASSERT_TRUE(eventually([&] { return recorder.recording_done(); }, 30s)) << live_logs();
        live_->signal(SIGTERM);
        EXPECT_EQ(live_->wait(10s), 0) << live_logs();

        // What the program heard from its first block on: silence, then the signal.
        const std::size_t silence = static_cast<std::size_t>(start - *first);
        std::vector<std::vector<float>> heard(channels, std::vector<float>(silence + length + kSlack));
        for (int c = 0; c < channels; ++c)
            std::copy(signal[c].begin(), signal[c].end(), heard[c].begin() + silence);
        ASSERT_TRUE(pelorin_test::write_float_wav(file("heard.wav"), heard, 48000));
        Child process({PELORIN_PROGRAM, "process", file("heard.wav").string(),
                       file("processed.wav").string(), "--preset", preset, "--tail", "0",
                       "--quiet"},
                      {}, file("process.out"), file("process.err"));
        ASSERT_EQ(process.wait(60s), 0) << read_file(file("process.err"));
        const auto expected = pelorin_test::read_float_wav(file("processed.wav"));
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(channels));

        // The recording is the processed signal, shifted by whole blocks.
        const auto& got = recorder.recorded();
        std::optional<std::size_t> latency;
        for (std::size_t d = 0; d <= kSlack - kPeriod && !latency; d += kPeriod) {
            bool same = true;
            for (int c = 0; c < channels && same; ++c)
                for (std::size_t i = 0; i < length && same; ++i)
                    same = std::memcmp(&got[c][i + d], &expected[c][silence + i],
                                       sizeof(float)) == 0;
            if (same)
                latency = d;
        }
        const unsigned xruns = std::max(player.xruns(), recorder.xruns());
        if (!latency && xruns != 0) {
            std::cerr << xruns << " xruns in run " << attempt << " (" << xruns_before
                      << " before the signal): running again\n";
            continue;
        }
        ASSERT_TRUE(latency) << "the recording matches the processed signal at no block "
                                "offset; first samples: "
                             << got[0][0] << " " << got[0][1] << " vs " << expected[0][silence]
                             << "\n"
                             << live_logs();
        // It is the effect's sound, not the dry signal passed through.
        double difference = 0.0;
        for (std::size_t i = 0; i < length; ++i)
            difference += std::fabs(expected[0][silence + i] - signal[0][i]);
        EXPECT_GT(difference / length, 1e-3);
        std::cerr << preset << ": round trip " << *latency << " frames\n";
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, LiveRoundTrip,
                         ::testing::Values(RoundTrip{"Gentle Chorus", 2},
                                           RoundTrip{"Synced Eighth Tremolo", 1}),
                         [](const auto& info) { return info.param.channels == 2 ? "Stereo" : "Mono"; });

TEST_F(LiveJack, ASyncedRateFollowsTheTransportTempo) {
    TestClient master(server_->name(), "lt_master", 1);
    ASSERT_TRUE(master.ok());
    master.become_timebase_master(90.0);
    ASSERT_TRUE(master.activate());
    // Effect Rate on quarter notes: tempo / 60 Hz.
    start_live({"--set", "effect_rate=1/4", "--set", "effect_type=Tremolo"});
    const std::string at_90 = "set 5 Effect Rate " + float_text(static_cast<float>(90.0 / 60.0));
    const std::string at_100 = "set 5 Effect Rate " + float_text(static_cast<float>(100.0 / 60.0));
    EXPECT_TRUE(eventually([&] { return has_line(file("live.out"), at_90); })) << live_logs();
    EXPECT_TRUE(has_line(file("live.out"), "tempo 90")) << live_logs();
    master.set_tempo(100.0);
    EXPECT_TRUE(eventually([&] { return has_line(file("live.out"), at_100); })) << live_logs();
    EXPECT_TRUE(has_line(file("live.out"), "tempo 100")) << live_logs();
    live_->signal(SIGTERM);
    EXPECT_EQ(live_->wait(10s), 0) << live_logs();
    EXPECT_EQ(read_file(file("live.err")).find("no JACK transport tempo"), std::string::npos);
}

TEST_F(LiveJack, WithoutATransportSyncUsesBpmAndSaysSoOnce) {
    start_live({"--bpm", "96", "--set", "effect_rate=1/4", "--set", "feedback_vibrato_delay=1/8"});
    const std::string rate = "set 5 Effect Rate " + float_text(static_cast<float>(96.0 / 60.0));
    const std::string delay =
        "set 11 Feedback Vibrato Delay " + float_text(static_cast<float>(0.5 * 60000.0 / 96.0));
    EXPECT_TRUE(eventually([&] { return has_line(file("live.out"), rate); })) << live_logs();
    EXPECT_TRUE(eventually([&] {
        return read_file(file("live.err")).find("no JACK transport tempo") != std::string::npos;
    })) << live_logs();
    live_->signal(SIGINT);
    EXPECT_EQ(live_->wait(10s), 0) << live_logs();
    const std::string err = read_file(file("live.err"));
    const std::size_t said = err.find("no JACK transport tempo");
    ASSERT_NE(said, std::string::npos);
    EXPECT_EQ(err.find("no JACK transport tempo", said + 1), std::string::npos) << err;
    EXPECT_NE(err.find("96 BPM (--bpm)"), std::string::npos) << err;
    EXPECT_TRUE(has_line(file("live.out"), delay)) << live_logs();
}

TEST_F(LiveJack, ABlockSizeChangeReinitializesAndTheAudioComesBack) {
    // Dry at 0 dB and wet muted: the output is the input, exactly.
    TestClient player(server_->name(), "lt_player", 1), recorder(server_->name(), "lt_recorder", 1);
    ASSERT_TRUE(player.ok() && recorder.ok());
    player.play({std::vector<float>(1, 0.25f)}, true);
    recorder.record(4096);
    ASSERT_TRUE(player.activate() && recorder.activate());
    player.start_at(player.now());
    start_live({"--channels", "1", "--set", "dry_mix_level=0", "--set", "wet_mix_level=-80",
                "--in", player.port("out", 0), "--out", recorder.port("in", 0)});
    ASSERT_TRUE(wait_for_start()) << live_logs();
    Child bufsize({"/usr/bin/jack_bufsize", "512"}, {server_->env()}, file("bufsize.out"),
                  file("bufsize.err"));
    ASSERT_EQ(bufsize.wait(20s), 0) << read_file(file("bufsize.err"));
    EXPECT_TRUE(eventually([&] { return has_line(file("live.out"), "buffer-size 512"); }))
        << live_logs();
    ASSERT_TRUE(live_->running()) << live_logs();
    ASSERT_TRUE(eventually([&] { return recorder.connected(false); })) << live_logs();
    // After the change, the input comes out again (0.25 through 0 dB).
    recorder.start_at(recorder.now() + 4 * 512);
    ASSERT_TRUE(eventually([&] { return recorder.recording_done(); })) << live_logs();
    for (float x : recorder.recorded()[0])
        ASSERT_EQ(x, 0.25f) << live_logs();
    live_->signal(SIGTERM);
    EXPECT_EQ(live_->wait(10s), 0) << live_logs();
}

TEST_F(LiveJack, AServerKilledUnderItEndsItWithAMessage) {
    start_live({});
    ASSERT_TRUE(wait_for_start()) << live_logs();
    server_->process().signal(SIGKILL);
    server_->process().wait(5s);
    const int status = live_->wait(5s);
    EXPECT_EQ(status, 1) << "(-1: still running after 5 s)\n" << live_logs();
    EXPECT_NE(read_file(file("live.err")).find("the JACK server shut down"), std::string::npos)
        << live_logs();
    server_->reclaim_after_kill();
}

// The ports connected to `port`, sorted.
std::vector<std::string> connections_of(jack_client_t* client, const std::string& port) {
    std::vector<std::string> names;
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    if (p == nullptr)
        return {"(no port " + port + ")"};
    if (const char** list = jack_port_get_all_connections(client, p)) {
        for (int i = 0; list[i] != nullptr; ++i)
            names.emplace_back(list[i]);
        jack_free(list);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// (The ports' pretty names are not checked: JACK keeps metadata in one
// database for every server of the user, so servers of tests running in
// parallel meet there.)
TEST_F(LiveJack, ConnectsNothingUnlessAskedAndThePhysicalPortsWithConnect) {
    TestClient probe(server_->name(), "lt_probe", 1);
    ASSERT_TRUE(probe.ok());
    using Names = std::vector<std::string>;
    start_live({"--name", "lt_alone"});
    ASSERT_TRUE(wait_for_start()) << live_logs();
    for (const char* port : {"lt_alone:in_1", "lt_alone:in_2", "lt_alone:out_1", "lt_alone:out_2"})
        EXPECT_EQ(connections_of(probe.client(), port), Names{}) << port;
    live_->signal(SIGTERM);
    EXPECT_EQ(live_->wait(10s), 0) << live_logs();

    start_live({"--name", "lt_wired", "--connect"});
    ASSERT_TRUE(wait_for_start()) << live_logs();
    EXPECT_TRUE(eventually([&] {
        return connections_of(probe.client(), "lt_wired:out_2") == Names{"system:playback_2"};
    })) << live_logs();
    EXPECT_EQ(connections_of(probe.client(), "lt_wired:in_1"), Names{"system:capture_1"});
    EXPECT_EQ(connections_of(probe.client(), "lt_wired:in_2"), Names{"system:capture_2"});
    EXPECT_EQ(connections_of(probe.client(), "lt_wired:out_1"), Names{"system:playback_1"});
    live_->signal(SIGTERM);
    EXPECT_EQ(live_->wait(10s), 0) << live_logs();
}

nlohmann::json read_json(const fs::path& path) {
    return nlohmann::json::parse(read_file(path), nullptr, false);
}

// The value of parameter `id` in a preset file's JSON, NaN when absent.
double preset_value(const nlohmann::json& preset, int id) {
    if (!preset.is_object() || !preset.contains("parameters"))
        return NAN;
    for (const auto& p : preset["parameters"])
        if (p.value("id", -1) == id)
            return p.value("value", NAN);
    return NAN;
}

TEST_F(LiveJack, SigtermSavesTheStateAndTheNextStartLoadsIt) {
    const fs::path state = file("stage.preset");
    start_live({"--state", state.string(), "--set", "feedback_level=0.75", "--set",
                "effect_rate=1/8"});
    ASSERT_TRUE(wait_for_start()) << live_logs();
    live_->signal(SIGTERM);
    ASSERT_EQ(live_->wait(10s), 0) << live_logs();
    const nlohmann::json saved = read_json(state);
    ASSERT_TRUE(saved.is_object()) << read_file(state);
    EXPECT_EQ(preset_value(saved, 6), 0.75);
    ASSERT_TRUE(saved.contains("tempo-sync")) << saved.dump();
    EXPECT_EQ(saved["tempo-sync"].value("effect_rate", 0.0), 0.5);
    // A preset of the program: `pelorin preset show` reads it.
    Child show({PELORIN_PROGRAM, "preset", "show", state.string()}, {}, file("show.out"),
               file("show.err"));
    EXPECT_EQ(show.wait(20s), 0) << read_file(file("show.err"));

    // Started again from the state alone: the eighth note at 120 BPM, 4 Hz.
    start_live({"--state", state.string()});
    EXPECT_TRUE(eventually([&] { return has_line(file("live.out"), "set 5 Effect Rate 4"); }))
        << live_logs();
    live_->signal(SIGTERM);
    ASSERT_EQ(live_->wait(10s), 0) << live_logs();
    EXPECT_EQ(preset_value(read_json(state), 6), 0.75);
}

// ---- NSM: a minimal session manager of the test's own ----

struct Manager {
    std::mutex mutex;
    std::vector<std::string> received; // "path arg..." of every message
    lo_address client = nullptr;
    static int handler(const char* path, const char* types, lo_arg** argv, int argc,
                       lo_message message, void* self) {
        auto* m = static_cast<Manager*>(self);
        std::string line = path;
        for (int i = 0; i < argc; ++i) {
            line += " ";
            // Arguments are on 4-byte boundaries, as OSC packs them.
            if (types[i] == 's') {
                line += reinterpret_cast<const char*>(argv[i]);
            } else if (types[i] == 'i') {
                std::int32_t value = 0;
                std::memcpy(&value, argv[i], sizeof value);
                line += std::to_string(value);
            }
        }
        std::lock_guard<std::mutex> lock(m->mutex);
        m->received.push_back(line);
        if (m->client == nullptr) {
            lo_address from = lo_message_get_source(message);
            m->client = lo_address_new_with_proto(lo_address_get_protocol(from),
                                                  lo_address_get_hostname(from),
                                                  lo_address_get_port(from));
        }
        return 0;
    }
    bool got(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& r : received)
            if (r.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
};

TEST_F(LiveJack, AnNsmSessionStartsSavesRestoresAndEndsIt) {
    const fs::path session = file("session") / "Pelorin.nTEST";
    fs::create_directories(session.parent_path());
    const fs::path state = session / "pelorin.preset";
    const std::string client_id = "Pelorin.nTEST" + std::to_string(getpid());

    // One run under a manager of the test's own: announce, open, save, quit.
    // The state file's Feedback Level after the save.
    auto run_session = [&](std::vector<std::string> args) -> double {
        Manager manager;
        lo_server_thread server = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
        EXPECT_NE(server, nullptr);
        if (server == nullptr)
            return NAN;
        lo_server_thread_add_method(server, nullptr, nullptr, &Manager::handler, &manager);
        lo_server_thread_start(server);
        const std::string url =
            "osc.udp://127.0.0.1:" + std::to_string(lo_server_thread_get_port(server)) + "/";
        lo_server s = lo_server_thread_get_server(server);
        double saved = NAN;
        [&] {
            // Started as a session manager starts it: by the program's name,
            // pelorin-live, the link beside the program.
            start_live(args, {"NSM_URL=" + url}, "pelorin-live");
            ASSERT_TRUE(eventually([&] {
                return manager.got("/nsm/server/announce Pelorin : pelorin-live 1 2 ");
            })) << live_logs();
            {
                std::lock_guard<std::mutex> lock(manager.mutex);
                lo_send_from(manager.client, s, LO_TT_IMMEDIATE, "/reply", "ssss",
                             "/nsm/server/announce", "hello", "Test Manager", ":server-control:");
                lo_send_from(manager.client, s, LO_TT_IMMEDIATE, "/nsm/client/open", "sss",
                             session.c_str(), "Pelorin", client_id.c_str());
            }
            ASSERT_TRUE(eventually([&] { return manager.got("/reply /nsm/client/open OK"); }))
                << live_logs();
            // The JACK client takes the name the manager gave.
            TestClient probe(server_->name(), "lt_probe", 1);
            ASSERT_TRUE(probe.ok());
            EXPECT_TRUE(eventually([&] {
                return jack_port_by_name(probe.client(), (client_id + ":out_1").c_str()) !=
                       nullptr;
            })) << live_logs();
            {
                std::lock_guard<std::mutex> lock(manager.mutex);
                lo_send_from(manager.client, s, LO_TT_IMMEDIATE, "/nsm/client/save", "");
            }
            ASSERT_TRUE(eventually([&] { return manager.got("/reply /nsm/client/save OK"); }))
                << live_logs();
            saved = preset_value(read_json(state), 6);
            // The manager ends a client with SIGTERM.
            live_->signal(SIGTERM);
            EXPECT_EQ(live_->wait(10s), 0) << live_logs();
        }();
        lo_server_thread_stop(server);
        lo_server_thread_free(server);
        std::lock_guard<std::mutex> lock(manager.mutex);
        if (manager.client != nullptr)
            lo_address_free(manager.client);
        return saved;
    };

    // A new session: the command line's settings, saved in the session.
    EXPECT_EQ(run_session({"--set", "feedback_level=0.25"}), 0.25) << read_file(state);
    // The session opened again by a client started without settings: the
    // saved state is loaded (else the save would hold the default, 0.5).
    EXPECT_EQ(run_session({}), 0.25) << read_file(state);
}

} // namespace

namespace {

// The command line's answers that need no server: help, usage errors (2)
// and failures to start (1), each with its message.
struct CommandCase {
    std::vector<std::string> argv; // after the program
    std::vector<std::string> env;
    int status;
    const char* text; // in standard output (status 0) or standard error
};

TEST(LiveCommandLine, HelpUsageErrorsAndFailuresToStart) {
    TempFolder folder;
    const std::string link = (fs::path(PELORIN_PROGRAM).parent_path() / "pelorin-live").string();
    const std::vector<CommandCase> cases = {
        {{PELORIN_PROGRAM, "live", "--help"}, {}, 0, "Usage: pelorin live [OPTIONS]"},
        {{PELORIN_PROGRAM, "help", "live"}, {}, 0, "--no-editor"},
        {{PELORIN_PROGRAM, "--help"}, {}, 0, "  live "},
        {{link, "--help"}, {}, 0, "Usage: pelorin live [OPTIONS]"},
        {{PELORIN_PROGRAM, "live", "--bogus"}, {}, 2, "unknown option '--bogus'"},
        {{PELORIN_PROGRAM, "live", "--channels", "3"}, {}, 2, "--channels takes 1 or 2"},
        {{PELORIN_PROGRAM, "live", "extra"}, {}, 2, "unexpected argument 'extra'"},
        {{PELORIN_PROGRAM, "live", "--set", "effect_rate_sync=soon"}, {}, 2,
         "a sync setting takes a note value"},
        {{PELORIN_PROGRAM, "live", "--preset", "no such preset"}, {}, 2,
         "is neither a factory preset"},
        {{PELORIN_PROGRAM, "live", "--no-editor"},
         {"JACK_DEFAULT_SERVER=pelorin_no_such_server_" + std::to_string(getpid())}, 1,
         "cannot open a JACK client: no JACK server is running"},
        {{PELORIN_PROGRAM, "live"}, {"DISPLAY=:" + std::to_string(900 + getpid() % 99)}, 1,
         "cannot open the X display"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CommandCase& c = cases[i];
        const fs::path out = folder.path() / ("out" + std::to_string(i));
        const fs::path err = folder.path() / ("err" + std::to_string(i));
        Child child(c.argv, c.env, out, err);
        EXPECT_EQ(child.wait(20s), c.status) << c.argv.back() << "\n" << read_file(err);
        const std::string text = read_file(c.status == 0 ? out : err);
        EXPECT_NE(text.find(c.text), std::string::npos)
            << "case " << i << " (" << c.argv.back() << "): " << text;
    }
}

} // namespace
