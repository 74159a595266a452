// What the tests of `pelorin live` share: a private JACK server with the
// dummy backend (a name of this process and test only, so parallel runs
// never meet), child programs with their output in files and a time limit,
// and a JACK client of the test's own that plays a signal from a given
// frame time and records what comes back.
#pragma once

#include "hosts/live/JackGraphOrder.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace live_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits up to `limit` for done(), looking every 20 ms.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// A temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/pelorin_live_test_XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A program run in a child process with extra environment variables,
// standard output and error in files; ended by its own process id.
class Child {
  public:
    // `stop_signal` ends it when the test is done with it (or dies).
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
          const fs::path& out, const fs::path& err, int stop_signal = SIGKILL)
        : stop_signal_(stop_signal) {
        // The extra variables replace those of the same name.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string variable(*e);
            bool replaced = false;
            for (const std::string& x : extra_env)
                replaced = replaced || x.substr(0, x.find('=') + 1) ==
                                           variable.substr(0, variable.find('=') + 1);
            if (!replaced)
                env.push_back(variable);
        }
        for (const std::string& e : extra_env)
            env.push_back(e);
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const std::string out_path = out.string(), err_path = err.string();
        pid_ = fork();
        if (pid_ == 0) {
            const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int n = open("/dev/null", O_RDONLY);
            dup2(n, 0);
            dup2(o, 1);
            dup2(e, 2);
            setpgid(0, 0);
            // Never outlives the test, even one that crashes.
            prctl(PR_SET_PDEATHSIG, stop_signal);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, stop_signal_);
            if (wait(10s) < 0 && stop_signal_ != SIGKILL)
                kill(pid_, SIGKILL);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const {
        if (pid_ > 0)
            kill(pid_, number);
    }
    // The exit status once it ended within `limit` (128 + n for signal n),
    // else -1 (it is then killed).
    int wait(std::chrono::milliseconds limit) {
        if (pid_ <= 0)
            return status_;
        int status = 0;
        const bool ended = eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                                      limit);
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = -1;
        } else {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        pid_ = -1;
        return status_;
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    int stop_signal_;
};

inline bool installed(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A private JACK server: dummy backend, 48 kHz, 256 frames, synchronous
// (-S: the server waits for every client before the next cycle, so a
// client slowed down by a loaded machine or a sanitizer delays a cycle
// instead of missing one).
class JackServer {
  public:
    JackServer(const fs::path& folder, std::uint32_t period = 256) : period_(period) {
        static std::atomic<int> counter{0};
        name_ = "pelorin_live_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        log_ = folder / ("jackd-" + name_ + ".log");
        start();
    }
    // A server that was killed leaves its entry in JACK's registry of
    // servers (a few slots, shared by every server of the machine), which
    // only a server of the same name takes back: start one, and end it
    // properly.
    void reclaim_after_kill() {
        server_.reset();
        start();
        server_.reset();
    }
    // The server ends with SIGTERM, which leaves the registry clean.

  private:
    void start() {
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/jackd", "--no-realtime", "-S", "-n", name_, "-d",
                                     "dummy", "-r", "48000", "-p", std::to_string(period_)},
            std::vector<std::string>{"JACK_NO_AUDIO_RESERVATION=1"}, log_, log_, SIGTERM);
        ready_ = eventually(
            [&] {
                jack_status_t status{};
                jack_client_t* probe = jack_client_open(
                    "probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                    &status, name_.c_str());
                if (probe == nullptr)
                    return false;
                jack_client_close(probe);
                return true;
            },
            20s);
    }

  public:
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    std::string log() const { return read_file(log_); }
    std::string env() const { return "JACK_DEFAULT_SERVER=" + name_; }
    Child& process() { return *server_; }

  private:
    std::uint32_t period_;
    std::string name_;
    fs::path log_;
    std::unique_ptr<Child> server_;
    bool ready_ = false;
};

// A test client: `channels` outputs that play `signal` (per channel) from
// frame time `start` on, and inputs that record from the same frame on.
// Optionally the timebase master, giving bar, beat and tempo.
class TestClient {
  public:
    TestClient(const std::string& server, const std::string& name, int channels)
        : channels_(channels) {
        jack_status_t status{};
        client_ = jack_client_open(name.c_str(),
                                   static_cast<jack_options_t>(JackNoStartServer | JackServerName |
                                                               JackUseExactName),
                                   &status, server.c_str());
        if (client_ == nullptr)
            return;
        for (int c = 0; c < channels; ++c) {
            outs_.push_back(jack_port_register(client_, ("out_" + std::to_string(c + 1)).c_str(),
                                               JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
            ins_.push_back(jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(),
                                              JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        }
        jack_set_process_callback(client_, &TestClient::process, this);
        jack_set_xrun_callback(
            client_,
            [](void* self) {
                static_cast<TestClient*>(self)->xruns_.fetch_add(1);
                return 0;
            },
            this);
    }
    // The server's xruns (a late client: a block lost somewhere) so far.
    unsigned xruns() const { return xruns_.load(); }
    ~TestClient() {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    bool ok() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }
    std::string port(const char* kind, int c) const {
        return std::string(jack_get_client_name(client_)) + ":" + kind + "_" + std::to_string(c + 1);
    }

    // Before activate(): what to play and how much to record.
    void play(std::vector<std::vector<float>> signal, bool loop = false) {
        signal_ = std::move(signal);
        loop_ = loop;
    }
    void record(std::size_t frames) { recorded_.assign(channels_, std::vector<float>(frames)); }
    bool activate() { return jack_activate(client_) == 0; }
    void become_timebase_master(double tempo) {
        tempo_.store(tempo);
        jack_set_timebase_callback(client_, 0, &TestClient::timebase, this);
        jack_transport_start(client_);
    }
    void set_tempo(double tempo) { tempo_.store(tempo); }

    // Plays and records from frame time `frame` on.
    void start_at(jack_nframes_t frame) {
        start_.store(frame);
        armed_.store(true);
    }
    // Records again (as much as record() asked for), from `delay` frames
    // after the process callback let go of the last recording.
    void record_again(jack_nframes_t delay) {
        armed_.store(false);
        const unsigned seen = cycles_.load();
        eventually([&] { return cycles_.load() >= seen + 2; }, 5s);
        for (auto& channel : recorded_)
            std::fill(channel.begin(), channel.end(), 0.0f);
        done_.store(false);
        start_at(now() + delay);
    }
    bool recording_done() const { return done_.load(); }
    const std::vector<std::vector<float>>& recorded() const { return recorded_; }
    jack_nframes_t now() const { return jack_frame_time(client_); }
    // Whether every output (or input) port is connected.
    bool connected(bool outputs) const {
        for (jack_port_t* p : outputs ? outs_ : ins_)
            if (jack_port_connected(p) == 0)
                return false;
        return true;
    }

  private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<TestClient*>(arg);
        const jack_nframes_t cycle = jack_last_frame_time(self->client_);
        const bool armed = self->armed_.load();
        const jack_nframes_t start = self->start_.load();
        for (int c = 0; c < self->channels_; ++c) {
            auto* out = static_cast<float*>(jack_port_get_buffer(self->outs_[c], frames));
            auto* in = static_cast<const float*>(jack_port_get_buffer(self->ins_[c], frames));
            pelorin::live::jack_buffer_acquire(out);
            pelorin::live::jack_buffer_acquire(in);
            for (jack_nframes_t i = 0; i < frames; ++i) {
                const std::int64_t t =
                    armed ? static_cast<std::int64_t>(static_cast<std::int32_t>(cycle + i - start))
                          : -1;
                float x = 0.0f;
                if (t >= 0 && !self->signal_.empty()) {
                    const auto& s = self->signal_[c];
                    if (self->loop_)
                        x = s[static_cast<std::size_t>(t) % s.size()];
                    else if (static_cast<std::size_t>(t) < s.size())
                        x = s[static_cast<std::size_t>(t)];
                }
                out[i] = x;
                if (t >= 0 && static_cast<std::size_t>(c) < self->recorded_.size() &&
                    static_cast<std::size_t>(t) < self->recorded_[c].size())
                    self->recorded_[c][static_cast<std::size_t>(t)] = in[i];
            }
            pelorin::live::jack_buffer_release(out);
            pelorin::live::jack_buffer_release(in);
        }
        self->cycles_.fetch_add(1);
        if (armed && !self->recorded_.empty() &&
            static_cast<std::int32_t>(cycle + frames - start) >=
                static_cast<std::int32_t>(self->recorded_[0].size()))
            self->done_.store(true);
        return 0;
    }
    static void timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int,
                         void* arg) {
        auto* self = static_cast<TestClient*>(arg);
        pos->valid = JackPositionBBT;
        pos->bar = 1;
        pos->beat = 1;
        pos->tick = 0;
        pos->bar_start_tick = 0;
        pos->beats_per_bar = 4;
        pos->beat_type = 4;
        pos->ticks_per_beat = 1920;
        pos->beats_per_minute = self->tempo_.load();
    }

    jack_client_t* client_ = nullptr;
    int channels_;
    std::vector<jack_port_t*> outs_, ins_;
    std::vector<std::vector<float>> signal_;
    bool loop_ = false;
    std::vector<std::vector<float>> recorded_;
    std::atomic<jack_nframes_t> start_{0};
    std::atomic<bool> armed_{false};
    std::atomic<bool> done_{false};
    std::atomic<unsigned> cycles_{0};
    std::atomic<unsigned> xruns_{0};
    std::atomic<double> tempo_{120.0};
};

} // namespace live_test
