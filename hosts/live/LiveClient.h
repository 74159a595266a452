// The JACK side of `pelorin live`: one client with `channels` audio inputs
// (in_1, in_2) and outputs (out_1, out_2), whose process callback renders
// the LiveEngine in the server's block, following the transport's BBT
// tempo. The server's callbacks that may come from other threads (block
// size, sample rate, xruns, shutdown) only store what they heard in atomics
// for the main thread, which polls them. Everything but process() runs on
// the main thread.
#pragma once

#include "hosts/live/LiveEngine.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::live {

class LiveClient {
  public:
    // Opens the client on the server JACK's defaults select
    // (JACK_DEFAULT_SERVER), never starting one. Throws a failure CliError
    // saying why it could not.
    LiveClient(const std::string& name, int channels);
    ~LiveClient();
    LiveClient(const LiveClient&) = delete;
    LiveClient& operator=(const LiveClient&) = delete;

    jack_client_t* client() const { return client_; }
    std::string name() const;
    double sample_rate() const;
    std::uint32_t buffer_size() const;

    // Renders `engine` from now on (before activate()). The engine outlives
    // the client's activation.
    void attach(LiveEngine& engine) { engine_ = &engine; }
    // Starts processing; throws a failure CliError.
    void activate();
    // Connects port `c` of ours to `other`, quietly when already connected;
    // false with `error` set when the server refuses.
    bool connect_input(int c, const std::string& other, std::string* error);
    bool connect_output(int c, const std::string& other, std::string* error);
    // The first `count` physical capture (for inputs) or playback ports.
    std::vector<std::string> physical_ports(bool capture, int count) const;

    // What the server said, for the main thread.
    bool shut_down() const { return shut_down_.load(std::memory_order_acquire); }
    std::string shutdown_reason() const;
    std::uint32_t requested_buffer_size() const {
        return requested_frames_.load(std::memory_order_relaxed);
    }
    double requested_sample_rate() const {
        return static_cast<double>(requested_rate_.load(std::memory_order_relaxed));
    }
    std::uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }
    float dsp_load() const;
    // The frame time of the first cycle that rendered, once there was one.
    bool started(std::uint32_t* first_frame) const;

    // The process callback (the audio thread). Public so that the real-time
    // test can run exactly this function inside a check of its own.
    static int process(jack_nframes_t frames, void* self);

  private:
    static int buffer_size_changed(jack_nframes_t frames, void* self);
    static int sample_rate_changed(jack_nframes_t rate, void* self);
    static int xrun(void* self);
    static void shutdown(jack_status_t code, const char* reason, void* self);

    jack_client_t* client_ = nullptr;
    int channels_;
    LiveEngine* engine_ = nullptr;
    bool active_ = false;
    jack_port_t* inputs_[2] = {};
    jack_port_t* outputs_[2] = {};

    std::atomic<bool> shut_down_{false};
    char shutdown_reason_[256] = {};
    std::atomic<std::uint32_t> requested_frames_{0};
    std::atomic<std::uint32_t> requested_rate_{0};
    std::atomic<std::uint64_t> xruns_{0};
    std::atomic<bool> started_{false};
    std::atomic<std::uint32_t> first_frame_{0};
};

// What follow_server_changes() did.
struct ServerChange {
    bool reconfigured = false;
    bool buffer_size_changed = false;
    bool sample_rate_changed = false;
};

// Main thread, called often: when the server's block size or sample rate
// is no longer the engine's, asks for silence and, once process() has
// acknowledged it, re-initializes the engine for them (which lets the audio
// through again). Throws a failure CliError when the engine refuses.
ServerChange follow_server_changes(const LiveClient& client, LiveEngine& engine);

} // namespace pelorin::live
