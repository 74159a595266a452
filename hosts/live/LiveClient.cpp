#include "hosts/live/LiveClient.h"

#include "hosts/cli/CliError.h"
#include "hosts/live/JackGraphOrder.h"

#include <jack/metadata.h>

#include <cstring>

namespace pelorin::live {

using cli::CliError;

namespace {

std::string describe_status(jack_status_t status) {
    std::string s;
    auto add = [&](jack_status_t bit, const char* text) {
        if ((status & bit) != 0)
            s += (s.empty() ? "" : "; ") + std::string(text);
    };
    add(JackServerFailed, "no JACK server is running (start one, for example with qjackctl, "
                          "'jackd -d alsa', or PipeWire's JACK layer)");
    add(JackServerError, "the server reported an error");
    add(JackInvalidOption, "an invalid option");
    add(JackNameNotUnique, "the client name is taken");
    add(JackVersionError, "the server speaks another protocol version");
    add(JackShmFailure, "no shared memory");
    add(JackInitFailure, "the client could not be initialized");
    return s.empty() ? "status " + std::to_string(static_cast<int>(status)) : s;
}

} // namespace

LiveClient::LiveClient(const std::string& name, int channels) : channels_(channels) {
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (client_ == nullptr)
        throw CliError::failure("live: cannot open a JACK client: " + describe_status(status));
    requested_frames_.store(jack_get_buffer_size(client_), std::memory_order_relaxed);
    requested_rate_.store(jack_get_sample_rate(client_), std::memory_order_relaxed);
    for (int c = 0; c < channels_; ++c) {
        const std::string in = "in_" + std::to_string(c + 1);
        const std::string out = "out_" + std::to_string(c + 1);
        inputs_[c] = jack_port_register(client_, in.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsInput, 0);
        outputs_[c] = jack_port_register(client_, out.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsOutput, 0);
        if (inputs_[c] == nullptr || outputs_[c] == nullptr) {
            jack_client_close(client_);
            throw CliError::failure("live: the JACK server refused the ports " + in + " and " +
                                    out);
        }
        // Names for patchbays that show them; a server without metadata
        // keeps the short names.
        const std::string side = channels_ == 1 ? "" : c == 0 ? " L" : " R";
        jack_set_property(client_, jack_port_uuid(inputs_[c]), JACK_METADATA_PRETTY_NAME,
                          ("Pelorin In" + side).c_str(), "text/plain");
        jack_set_property(client_, jack_port_uuid(outputs_[c]), JACK_METADATA_PRETTY_NAME,
                          ("Pelorin Out" + side).c_str(), "text/plain");
    }
    jack_set_process_callback(client_, &LiveClient::process, this);
    jack_set_buffer_size_callback(client_, &LiveClient::buffer_size_changed, this);
    jack_set_sample_rate_callback(client_, &LiveClient::sample_rate_changed, this);
    jack_set_xrun_callback(client_, &LiveClient::xrun, this);
    jack_on_info_shutdown(client_, &LiveClient::shutdown, this);
}

LiveClient::~LiveClient() {
    // After a shutdown the server is gone: nothing is asked of it, but the
    // client is closed all the same, which ends its threads (the process
    // callback's among them) before the engine goes.
    if (!shut_down()) {
        if (active_)
            jack_deactivate(client_);
        for (int c = 0; c < channels_; ++c) {
            jack_remove_property(client_, jack_port_uuid(inputs_[c]), JACK_METADATA_PRETTY_NAME);
            jack_remove_property(client_, jack_port_uuid(outputs_[c]), JACK_METADATA_PRETTY_NAME);
        }
    }
    jack_client_close(client_);
}

std::string LiveClient::name() const {
    return jack_get_client_name(client_);
}

double LiveClient::sample_rate() const {
    return jack_get_sample_rate(client_);
}

std::uint32_t LiveClient::buffer_size() const {
    return jack_get_buffer_size(client_);
}

void LiveClient::activate() {
    if (jack_activate(client_) != 0)
        throw CliError::failure("live: the JACK server refused to activate the client");
    active_ = true;
}

bool LiveClient::connect_input(int c, const std::string& other, std::string* error) {
    const int result = jack_connect(client_, other.c_str(), jack_port_name(inputs_[c]));
    if (result == 0 || result == EEXIST)
        return true;
    *error = "cannot connect " + other + " to " + jack_port_name(inputs_[c]) +
             (jack_port_by_name(client_, other.c_str()) == nullptr ? " (no such port)" : "");
    return false;
}

bool LiveClient::connect_output(int c, const std::string& other, std::string* error) {
    const int result = jack_connect(client_, jack_port_name(outputs_[c]), other.c_str());
    if (result == 0 || result == EEXIST)
        return true;
    *error = std::string("cannot connect ") + jack_port_name(outputs_[c]) + " to " + other +
             (jack_port_by_name(client_, other.c_str()) == nullptr ? " (no such port)" : "");
    return false;
}

std::vector<std::string> LiveClient::physical_ports(bool capture, int count) const {
    // Capture ports are outputs of the server's driver, playback ports its inputs.
    const char** ports =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                       JackPortIsPhysical | (capture ? JackPortIsOutput : JackPortIsInput));
    std::vector<std::string> names;
    for (int i = 0; ports != nullptr && ports[i] != nullptr && i < count; ++i)
        names.emplace_back(ports[i]);
    jack_free(ports);
    return names;
}

std::string LiveClient::shutdown_reason() const {
    return shut_down() ? std::string(shutdown_reason_) : std::string();
}

float LiveClient::dsp_load() const {
    return jack_cpu_load(client_);
}

bool LiveClient::started(std::uint32_t* first_frame) const {
    if (!started_.load(std::memory_order_acquire))
        return false;
    *first_frame = first_frame_.load(std::memory_order_relaxed);
    return true;
}

int LiveClient::process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<LiveClient*>(arg);
    const float* in[2] = {};
    float* out[2] = {};
    for (int c = 0; c < self->channels_; ++c) {
        in[c] = static_cast<const float*>(jack_port_get_buffer(self->inputs_[c], frames));
        out[c] = static_cast<float*>(jack_port_get_buffer(self->outputs_[c], frames));
        jack_buffer_acquire(in[c]);
        jack_buffer_acquire(out[c]);
    }
    if (self->engine_ == nullptr) {
        for (int c = 0; c < self->channels_; ++c) {
            std::memset(out[c], 0, frames * sizeof(float));
            jack_buffer_release(in[c]);
            jack_buffer_release(out[c]);
        }
        return 0;
    }
    // The transport's tempo, when a timebase master gives bar and beat.
    jack_position_t position;
    jack_transport_query(self->client_, &position);
    const double tempo = (position.valid & JackPositionBBT) != 0 ? position.beats_per_minute : 0.0;
    const bool rendered = self->engine_->process(in, out, frames, tempo);
    if (rendered && !self->started_.load(std::memory_order_relaxed)) {
        self->first_frame_.store(jack_last_frame_time(self->client_), std::memory_order_relaxed);
        self->started_.store(true, std::memory_order_release);
    }
    for (int c = 0; c < self->channels_; ++c) {
        jack_buffer_release(in[c]);
        jack_buffer_release(out[c]);
    }
    return 0;
}

int LiveClient::buffer_size_changed(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<LiveClient*>(arg);
    self->requested_frames_.store(frames, std::memory_order_relaxed);
    if (self->engine_ != nullptr &&
        self->engine_->differs_from(self->requested_sample_rate(), frames))
        self->engine_->request_mute();
    return 0;
}

int LiveClient::sample_rate_changed(jack_nframes_t rate, void* arg) {
    auto* self = static_cast<LiveClient*>(arg);
    self->requested_rate_.store(rate, std::memory_order_relaxed);
    if (self->engine_ != nullptr &&
        self->engine_->differs_from(rate, self->requested_buffer_size()))
        self->engine_->request_mute();
    return 0;
}

int LiveClient::xrun(void* arg) {
    static_cast<LiveClient*>(arg)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void LiveClient::shutdown(jack_status_t, const char* reason, void* arg) {
    auto* self = static_cast<LiveClient*>(arg);
    std::strncpy(self->shutdown_reason_, reason != nullptr ? reason : "",
                 sizeof self->shutdown_reason_ - 1);
    self->shut_down_.store(true, std::memory_order_release);
}

ServerChange follow_server_changes(const LiveClient& client, LiveEngine& engine) {
    ServerChange change;
    const double rate = client.requested_sample_rate();
    const std::uint32_t frames = client.requested_buffer_size();
    if (rate <= 0.0 || frames == 0 || !engine.differs_from(rate, frames))
        return change;
    engine.request_mute();
    if (!engine.muted())
        return change; // process() has not acknowledged the mute yet
    change.buffer_size_changed = frames != engine.max_frames();
    change.sample_rate_changed = rate != engine.sample_rate();
    engine.reconfigure(rate, frames);
    change.reconfigured = true;
    return change;
}

} // namespace pelorin::live
