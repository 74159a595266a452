#include "hosts/live/LiveEngine.h"

#include "hosts/cli/CliError.h"
#include "hosts/cli/EngineSession.h"
#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

namespace pelorin::live {

LiveEngine::LiveEngine(int channels, double sample_rate, std::uint32_t max_frames,
                       const ParameterValues& values, const SyncBeats& sync, double fallback_tempo)
    : channels_(channels), sample_rate_(sample_rate), max_frames_(max_frames),
      configured_rate_(sample_rate), configured_frames_(max_frames), tempo_(fallback_tempo),
      tempo_shared_(fallback_tempo) {
    unit_ = static_cast<AudioComponentInstance>(
        cli::open_engine_unit(channels, sample_rate, max_frames));
    try {
        allocate_scratch();
        initialize_on_own_thread();
        apply(values, sync);
    } catch (...) {
        AudioComponentInstanceDispose(unit_);
        if (run_loop_ != nullptr)
            CFRelease(run_loop_);
        throw;
    }
}

LiveEngine::~LiveEngine() {
    AudioComponentInstanceDispose(unit_);
    if (run_loop_ != nullptr)
        CFRelease(run_loop_);
}

void LiveEngine::allocate_scratch() {
    for (int c = 0; c < channels_; ++c)
        scratch_[c].assign(max_frames_, 0.0f);
}

void LiveEngine::initialize_on_own_thread() {
    // As in the LV2 plugins: the engine's listener sits on the run loop of
    // the thread that first initializes it. A thread of its own gives it a
    // loop nobody else runs, so its events reach the engine only in
    // process(), on the audio thread, right before a render.
    OSStatus status = noErr;
    auto initialize = [&] {
        if (run_loop_ == nullptr) {
            run_loop_ = CFRunLoopGetCurrent();
            CFRetain(run_loop_);
        }
        status = AudioUnitInitialize(unit_);
    };
    try {
        std::thread(initialize).join();
    } catch (const std::system_error&) {
        initialize(); // no thread to be had: this thread's loop
    }
    cli::check_engine_status(status, "to initialize");
}

void LiveEngine::apply(const ParameterValues& values, const SyncBeats& sync) {
    for (std::size_t s = 0; s < sync.size(); ++s)
        sync_beats_[s].store(sync[s] > 0.0 ? sync[s] : 0.0, std::memory_order_relaxed);
    const double tempo = tempo_shared_.load(std::memory_order_relaxed);
    for (std::uint32_t id = 0; id < kParameterCount; ++id) {
        float value = values[id];
        for (std::size_t s = 0; s < sync.size(); ++s)
            if (kSyncedParameters[s] == id && sync[s] > 0.0)
                value = synced_parameter_value(id, tempo, sync[s]);
        const AudioUnitParameter parameter{unit_, id, kAudioUnitScope_Global, 0};
        cli::check_engine_status(AUParameterSet(nullptr, nullptr, &parameter, value, 0),
                                 "a parameter");
    }
}

ParameterValues LiveEngine::values() const {
    ParameterValues values = cli::default_parameter_values();
    for (std::uint32_t id = 0; id < kParameterCount; ++id)
        AudioUnitGetParameter(unit_, id, kAudioUnitScope_Global, 0, &values[id]);
    return values;
}

SyncBeats LiveEngine::sync() const {
    SyncBeats sync{};
    for (std::size_t s = 0; s < sync.size(); ++s)
        sync[s] = sync_beats_[s].load(std::memory_order_relaxed);
    return sync;
}

void LiveEngine::request_mute() {
    int expected = kRunning;
    state_.compare_exchange_strong(expected, kMuteRequested, std::memory_order_acq_rel);
}

void LiveEngine::reconfigure(double sample_rate, std::uint32_t max_frames) {
    // process() leaves the unit alone from its acknowledgement on (the
    // acquire of muted() pairs with its release), so the unit, its buffers
    // and the scratch are this thread's until the release below.
    AudioUnitUninitialize(unit_);
    cli::configure_engine_unit(unit_, channels_, sample_rate, max_frames);
    sample_rate_ = sample_rate;
    max_frames_ = max_frames;
    configured_rate_.store(sample_rate, std::memory_order_relaxed);
    configured_frames_.store(max_frames, std::memory_order_relaxed);
    allocate_scratch();
    // The initialize broadcasts every parameter, so the engine takes the
    // store's values again at the next process().
    cli::check_engine_status(AudioUnitInitialize(unit_), "to initialize");
    state_.store(kRunning, std::memory_order_release);
}

void LiveEngine::follow_sync() {
    for (std::size_t s = 0; s < kSyncedParameters.size(); ++s) {
        const double beats = sync_beats_[s].load(std::memory_order_relaxed);
        if (!(beats > 0.0)) {
            synced_beats_seen_[s] = 0.0;
            continue;
        }
        const std::uint32_t id = kSyncedParameters[s];
        const float value = synced_parameter_value(id, tempo_, beats);
        // Sent when the note or the tempo changed it, and again when
        // another sender (the editor) moved the parameter away from it.
        float current = value;
        AudioUnitGetParameter(unit_, id, kAudioUnitScope_Global, 0, &current);
        if (beats == synced_beats_seen_[s] && value == synced_sent_[s] && current == value)
            continue;
        const AudioUnitParameter parameter{unit_, id, kAudioUnitScope_Global, 0};
        AUParameterSet(nullptr, nullptr, &parameter, value, 0);
        synced_sent_[s] = value;
        synced_beats_seen_[s] = beats;
    }
}

bool LiveEngine::process(const float* const* inputs, float* const* outputs, std::uint32_t frames,
                         double host_tempo) {
    cycles_.fetch_add(1, std::memory_order_relaxed);
    const int state = state_.load(std::memory_order_acquire);
    if (state != kRunning) {
        if (state == kMuteRequested)
            state_.store(kMuted, std::memory_order_release);
        for (int c = 0; c < channels_; ++c)
            if (outputs[c] != nullptr)
                std::memset(outputs[c], 0, frames * sizeof(float));
        return false;
    }
    if (std::isfinite(host_tempo) && host_tempo > 0.0) {
        tempo_ = std::clamp(host_tempo, kMinTempo, kMaxTempo);
        tempo_shared_.store(tempo_, std::memory_order_relaxed);
        host_tempo_seen_.store(true, std::memory_order_relaxed);
    }
    follow_sync();
    CFRunLoopRunPending(run_loop_, kCFRunLoopDefaultMode);

    std::array<float*, 2> block{};
    for (std::uint32_t offset = 0; offset < frames;) {
        const std::uint32_t n = std::min(frames - offset, max_frames_);
        for (int c = 0; c < channels_; ++c) {
            float* scratch = scratch_[c].data();
            if (inputs[c] != nullptr)
                std::memcpy(scratch, inputs[c] + offset, n * sizeof(float));
            else
                std::memset(scratch, 0, n * sizeof(float));
            block[c] = scratch;
        }
        AudioBufferList list =
            AudioBufferListMake(std::span<float* const>(block.data(), channels_), n);
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        time.mSampleTime = sample_time_;
        time.mFlags = kAudioTimeStampSampleTimeValid;
        const bool ok = AudioUnitProcess(unit_, &flags, &time, n, &list) == noErr;
        sample_time_ += n;
        for (int c = 0; c < channels_; ++c) {
            if (outputs[c] == nullptr)
                continue;
            if (ok)
                std::memcpy(outputs[c] + offset, scratch_[c].data(), n * sizeof(float));
            else
                std::memset(outputs[c] + offset, 0, n * sizeof(float));
        }
        offset += n;
    }
    return true;
}

} // namespace pelorin::live
