#include "hosts/lv2/PelorinLv2Plugin.h"

#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "hosts/lv2/Lv2BlockLength.h"
#include "hosts/tempo/NoteValue.h"
#include "platform/AudioToolbox/AudioToolbox.h"

#include <lv2/atom/util.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace pelorin::lv2 {

std::unique_ptr<PelorinLv2Plugin> PelorinLv2Plugin::create(const Lv2PluginLayout& layout,
                                                           double sample_rate,
                                                           const LV2_Feature* const* features) {
    const Lv2Log log(features);
    // Rates no unit could run at are refused before the unit is asked.
    if (!std::isfinite(sample_rate) || !(sample_rate > 0.0)) {
        log.error("%s: a sample rate of %g Hz is not supported", layout.name, sample_rate);
        return nullptr;
    }
    AudioComponentInstance unit = nullptr;
    const OSStatus opened = AudioComponentInstanceNew(PelorinEntry, &kComponentDescription, &unit);
    if (opened != noErr || unit == nullptr) {
        log.error("%s: the effect cannot be opened (error %d)", layout.name,
                  static_cast<int>(opened));
        return nullptr;
    }

    const std::uint32_t max_frames = Lv2BlockLength::from_features(features);
    const AudioStreamBasicDescription format =
        AudioStreamBasicDescriptionMakeCanonical(sample_rate, layout.channels);
    const UInt32 max_frames_value = max_frames;
    // Both scopes get the same format because the unit processes one buffer list in place. Format
    // and slice size are set before initialize, while the unit is still uninitialized.
    OSStatus status = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat,
                                           kAudioUnitScope_Input, 0, &format, sizeof format);
    if (status == noErr)
        status = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                                      0, &format, sizeof format);
    if (status != noErr) {
        log.error("%s: a sample rate of %g Hz is not supported (error %d)", layout.name,
                  sample_rate, static_cast<int>(status));
        AudioComponentInstanceDispose(unit);
        return nullptr;
    }
    status =
        AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global,
                             0, &max_frames_value, sizeof max_frames_value);
    if (status != noErr) {
        log.error("%s: blocks of %u frames are not supported (error %d)", layout.name,
                  static_cast<unsigned>(max_frames), static_cast<int>(status));
        AudioComponentInstanceDispose(unit);
        return nullptr;
    }
    std::unique_ptr<PelorinLv2Plugin> plugin;
    try {
        // If the constructor throws, no destructor runs and the unit still belongs to create,
        // which disposes of it in the handler. Once the constructor returns, the plugin owns the
        // unit, and disposing of it here as well would do so twice.
        plugin.reset(new PelorinLv2Plugin(layout, unit, max_frames, log, features));
    } catch (const std::bad_alloc&) {
        log.error("%s: out of memory", layout.name);
        AudioComponentInstanceDispose(unit);
        return nullptr;
    }
    status = plugin->initialize();
    if (status != noErr) {
        log.error("%s: the effect cannot start at %g Hz with blocks of %u frames (error %d%s)",
                  layout.name, sample_rate, static_cast<unsigned>(max_frames),
                  static_cast<int>(status), status == memFullErr ? ": out of memory" : "");
        return nullptr; // the destructor disposes of the unit
    }
    return plugin;
}

PelorinLv2Plugin::PelorinLv2Plugin(const Lv2PluginLayout& layout, AudioComponentInstance unit,
                                   std::uint32_t max_frames, const Lv2Log& log,
                                   const LV2_Feature* const* features)
    : layout_(layout), unit_(unit), log_(log), max_frames_(max_frames), tempo_(kDefaultTempo) {
    watched_.fill(&unconnected_);
    // The unit starts at the defaults: they are in use until a run sends others.
    for (const ParameterInfo& info : kParameters)
        sent_[info.id] = info.default_value;
    const LV2_URID_Map* map = nullptr;
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_WORKER__schedule) == 0)
            schedule_ = static_cast<const LV2_Worker_Schedule*>((*f)->data);
    }
    if (schedule_ != nullptr && schedule_->schedule_work == nullptr)
        schedule_ = nullptr;
    if (map != nullptr && map->map != nullptr) {
        auto id = [map](const char* uri) { return map->map(map->handle, uri); };
        urids_ = {id(LV2_ATOM__Object),   id(LV2_ATOM__Blank),
                  id(LV2_TIME__Position), id(LV2_TIME__beatsPerMinute),
                  id(LV2_TIME__speed),    id(LV2_TIME__barBeat),
                  id(LV2_ATOM__Float),    id(LV2_ATOM__Double),
                  id(LV2_ATOM__Int),      id(LV2_ATOM__Long)};
    }
    for (std::uint32_t c = 0; c < layout_.channels; ++c)
        scratch_[c].assign(max_frames_, 0.0f);
    buffer_list_.mNumberBuffers = layout_.channels;
    for (std::uint32_t c = 0; c < layout_.channels; ++c)
        buffer_list_.mBuffers[c] = AudioBuffer{1, 0, scratch_[c].data()};
}

PelorinLv2Plugin::~PelorinLv2Plugin() {
    // Writes a requested warning that no worker has written, as when the host offers no schedule
    // feature. The run loop is released after the unit is disposed of, because the engine's
    // listener sits on it.
    say_default_tempo_if_asked();
    AudioComponentInstanceDispose(unit_);
    if (run_loop_ != nullptr)
        CFRelease(run_loop_);
}

void PelorinLv2Plugin::connect_port(std::uint32_t port, void* data) {
    for (std::uint32_t c = 0; c < layout_.channels; ++c) {
        if (port == layout_.input_port(c)) {
            inputs_[c] = static_cast<const float*>(data);
            return;
        }
        if (port == layout_.output_port(c)) {
            outputs_[c] = static_cast<float*>(data);
            return;
        }
    }
    const auto watch = [&](std::uint32_t w, const float*& slot) {
        const auto* value = static_cast<const float*>(data);
        if (slot == value)
            return;
        slot = value;
        watched_[w] = value != nullptr ? value : &unconnected_;
        ports_moved_ = true;
    };
    if (port >= layout_.parameter_port(0) && port < layout_.parameter_port(kParameterCount)) {
        const std::uint32_t id = port - layout_.parameter_port(0);
        watch(id, controls_[id]);
    } else if (port == layout_.enabled_port()) {
        enabled_ = static_cast<const float*>(data);
    } else if (port >= layout_.sync_port(0) && port < layout_.sync_port(kSyncPortCount)) {
        const std::uint32_t s = port - layout_.sync_port(0);
        watch(kParameterCount + s, sync_[s]);
    } else if (port == layout_.time_port())
        time_ = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port >= layout_.in_use_port(0) && port < layout_.in_use_port(kSyncPortCount))
        in_use_[port - layout_.in_use_port(0)] = static_cast<float*>(data);
}

void PelorinLv2Plugin::initialize_on_current_thread() {
    // The engine's listener sits on this thread's run loop; the loop is kept
    // alive even after the thread ends.
    run_loop_ = CFRunLoopGetCurrent();
    // CFRunLoopGetCurrent hands over no ownership, so this retain is the one that the destructor's
    // CFRelease balances.
    CFRetain(run_loop_);
    initialize_status_ = AudioUnitInitialize(unit_);
    initialized_ = initialize_status_ == noErr;
}

OSStatus PelorinLv2Plugin::initialize() {
    // The initialize runs on a thread of its own, so that the engine's
    // listener gets a run loop nobody else uses: only this instance's run()
    // delivers its events, right before it renders, never another instance's
    // run() on another thread, and never the host's own thread while this one
    // renders.
    try {
        // The join makes the results written by the thread visible here, so they need no lock. A
        // thread that could not be started has run nothing, so the fallback below does not
        // initialize a second time.
        std::thread([this] { initialize_on_current_thread(); }).join();
    } catch (const std::system_error&) {
        initialize_on_current_thread(); // no thread to be had: the caller's loop
    }
    return initialize_status_;
}

void PelorinLv2Plugin::activate() {
    const OSStatus status = AudioUnitReset(unit_, kAudioUnitScope_Global, 0);
    if (status != noErr)
        log_.error("%s: the effect cannot be reset (error %d%s); it is silent until activated "
                   "again",
                   layout_.name, static_cast<int>(status),
                   status == memFullErr ? ": out of memory" : "");
    send_all_ = true;
    loop_work_ = true;
}

float PelorinLv2Plugin::parameter_value(std::uint32_t id, float port_value) {
    const ParameterInfo& info = kParameters[id];
    // NaN has to be caught before the clamp, which would let it through. It would also compare
    // unequal to itself in sent_ and so be sent again in each run. Infinities need no such care:
    // they clamp to an end of the range.
    if (std::isnan(port_value))
        return info.default_value;
    return std::clamp(port_value, info.min_value, info.max_value);
}

// Returns the note's length in beats, with 0.0 standing for "Off", which is why callers test for a
// value above zero. A port at 1.4 rounds to 1 and selects kNoteValues[0]; one at 0.4 is "Off".
double PelorinLv2Plugin::sync_beats(float port_value) {
    const std::uint32_t note = sync_port_note(port_value);
    return note == 0 ? 0.0 : kNoteValues[note - 1].beats;
}

namespace {

// A number atom's value as a double; false for other types.
bool number_of(const LV2_Atom* atom, LV2_URID f, LV2_URID d, LV2_URID i, LV2_URID l,
               double& value) {
    // A null atom is the normal case of a position object that carries no tempo.
    if (atom == nullptr)
        return false;
    if (atom->type == f && atom->size >= sizeof(float))
        value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    else if (atom->type == d && atom->size >= sizeof(double))
        value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    else if (atom->type == i && atom->size >= sizeof(std::int32_t))
        value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    else if (atom->type == l && atom->size >= sizeof(std::int64_t))
        value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    else
        return false;
    return true;
}

} // namespace

void PelorinLv2Plugin::read_time_events() {
    // Every time:Position of the block counts, the last tempo wins: the
    // engine takes rates at the start of a block, so a change inside a block
    // reaches the oscillators with the next one. time:speed and
    // time:barBeat are accepted and not followed: the rate holds while the
    // transport stands still (a held note keeps its tremolo), and the engine
    // has no phase input for the bar position.
    if (time_ == nullptr || urids_.position == 0)
        return;
    // A sequence without events (the usual block) needs no copy.
    if (time_->atom.size <= sizeof(LV2_Atom_Sequence_Body))
        return;
    // The header's fields are 32-bit, so reading them in place is sound at
    // any 4-byte boundary; the events are read from the aligned copy, whole
    // events only (a sequence longer than the copy loses its late events).
    const std::size_t size =
        std::min<std::size_t>(sizeof(LV2_Atom) + time_->atom.size, time_events_.size());
    if (size < sizeof(LV2_Atom_Sequence))
        return;
    std::memcpy(time_events_.data(), time_, size);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(time_events_.data());
    sequence->atom.size = static_cast<std::uint32_t>(size - sizeof(LV2_Atom));
    const std::uint8_t* end = time_events_.data() + size;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
        const auto* start = reinterpret_cast<const std::uint8_t*>(event);
        if (static_cast<std::size_t>(end - start) < sizeof(LV2_Atom_Event) ||
            event->body.size > static_cast<std::size_t>(end - start) - sizeof(LV2_Atom_Event))
            break;
        const LV2_Atom& body = event->body;
        if ((body.type != urids_.object && body.type != urids_.blank) ||
            body.size < sizeof(LV2_Atom_Object_Body))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (object->body.otype != urids_.position)
            continue;
        const LV2_Atom* beats_per_minute = nullptr;
        lv2_atom_object_get(object, urids_.beats_per_minute, &beats_per_minute, 0);
        double tempo = 0.0;
        if (number_of(beats_per_minute, urids_.atom_float, urids_.atom_double, urids_.atom_int,
                      urids_.atom_long, tempo) &&
            std::isfinite(tempo) && tempo > 0.0) {
            tempo_ = std::clamp(tempo, kMinTempo, kMaxTempo);
            host_tempo_ = true;
        }
    }
}

// One pass over the watched words, with no per-parameter work: whether any
// control or sync port holds other bits than when parameters were last sent,
// or one was connected elsewhere, or the tempo moved, or everything is to be
// sent.
bool PelorinLv2Plugin::ports_or_tempo_changed() {
    std::uint32_t differ = 0;
    for (std::size_t w = 0; w < watched_.size(); ++w)
        differ |= std::bit_cast<std::uint32_t>(*watched_[w]) ^ seen_ports_[w];
    return differ != 0 || ports_moved_ || send_all_ || tempo_ != seen_tempo_;
}

void PelorinLv2Plugin::send_changed_parameters() {
    for (std::size_t w = 0; w < watched_.size(); ++w)
        seen_ports_[w] = std::bit_cast<std::uint32_t>(*watched_[w]);
    ports_moved_ = false;
    seen_tempo_ = tempo_;
    std::array<double, kParameterCount> synced_beats{};
    bool synced = false;
    for (std::uint32_t s = 0; s < kSyncPortCount; ++s) {
        if (sync_[s] == nullptr)
            continue;
        synced_beats[kSyncPorts[s].parameter] = sync_beats(*sync_[s]);
        synced = synced || synced_beats[kSyncPorts[s].parameter] > 0.0;
    }
    if (synced && !host_tempo_ && !default_tempo_asked_.load(std::memory_order_relaxed)) {
        default_tempo_asked_.store(true, std::memory_order_release);
        // work:schedule is real-time safe by contract; the message itself is
        // written on the worker's thread.
        if (schedule_ != nullptr)
            schedule_->schedule_work(schedule_->handle, 0, nullptr);
    }
    for (std::uint32_t id = 0; id < kParameterCount; ++id) {
        float value = 0.0f;
        if (synced_beats[id] > 0.0)
            value = synced_parameter_value(id, tempo_, synced_beats[id]);
        else if (controls_[id] != nullptr)
            value = parameter_value(id, *controls_[id]);
        else
            continue;
        if (!send_all_ && value == sent_[id])
            continue;
        const AudioUnitParameter parameter = {unit_, id, kAudioUnitScope_Global, 0};
        AUParameterSet(nullptr, nullptr, &parameter, value, 0);
        sent_[id] = value;
        loop_work_ = true;
    }
    send_all_ = false;
}

void PelorinLv2Plugin::report_values_in_use() {
    for (std::uint32_t s = 0; s < kSyncPortCount; ++s)
        if (in_use_[s] != nullptr)
            *in_use_[s] = sent_[kSyncPorts[s].parameter];
}

void PelorinLv2Plugin::follow_enabled_port() {
    // lv2:toggled: above zero is on; NaN counts as the default, enabled.
    const bool bypass = enabled_ != nullptr && !std::isnan(*enabled_) && !(*enabled_ > 0.0f);
    if (bypass == bypassed_)
        return;
    const UInt32 value = bypass ? 1 : 0;
    // bypassed_ changes only when the unit accepts the property, so a refused change is tried
    // again in the next run.
    if (AudioUnitSetProperty(unit_, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                             &value, sizeof value) == noErr)
        bypassed_ = bypass;
}

void PelorinLv2Plugin::run(std::uint32_t frames) {
    if (initialized_) {
        read_time_events();
        if (ports_or_tempo_changed())
            send_changed_parameters();
        follow_enabled_port();
        report_values_in_use();
        // The loop carries only this instance's parameter events: it is run
        // while they may wait, until a pass delivers them (a pass that finds
        // the loop busy performs nothing, and the next run tries again).
        if (loop_work_ && CFRunLoopRunPending(run_loop_, kCFRunLoopDefaultMode) > 0)
            loop_work_ = false;
    }
    for (std::uint32_t offset = 0; offset < frames;) {
        const std::uint32_t n = std::min(frames - offset, max_frames_);
        render_piece(offset, n);
        offset += n;
    }
}

LV2_Worker_Status PelorinLv2Plugin::work(LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle,
                                         std::uint32_t, const void*) {
    // The job carries no data: the atomic flag is the whole request, and no response is sent.
    say_default_tempo_if_asked();
    return LV2_WORKER_SUCCESS;
}

void PelorinLv2Plugin::say_default_tempo_if_asked() {
    // The acquire load pairs with the release store in send_changed_parameters. The exchange lets
    // one caller through, so the worker and the destructor cannot both write the message. It is
    // reached only after a request, so an early call does not use up the warning.
    if (!default_tempo_asked_.load(std::memory_order_acquire) ||
        default_tempo_said_.exchange(true, std::memory_order_acq_rel))
        return;
    log_.warning("%s: the host sends no tempo; tempo sync uses %g BPM until it does", layout_.name,
                 kDefaultTempo);
}

namespace {

// A few samples are copied in place; longer runs go to memcpy, whose call
// costs more than the copy for the one-frame blocks hosts send at
// automation points.
inline void copy_samples(float* to, const float* from, std::uint32_t frames) {
    if (frames <= 4) {
        for (std::uint32_t i = 0; i < frames; ++i)
            to[i] = from[i];
        return;
    }
    std::memcpy(to, from, frames * sizeof(float));
}

} // namespace

void PelorinLv2Plugin::render_piece(std::uint32_t offset, std::uint32_t frames) {
    const std::uint32_t channels = layout_.channels;
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* scratch = scratch_[c].data();
        if (inputs_[c] != nullptr)
            copy_samples(scratch, inputs_[c] + offset, frames);
        else
            std::memset(scratch, 0, frames * sizeof(float));
        buffer_list_.mBuffers[c] =
            AudioBuffer{1, static_cast<UInt32>(frames * sizeof(float)), scratch};
    }
    bool ok = false;
    if (initialized_) {
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        time.mSampleTime = sample_time_;
        time.mFlags = kAudioTimeStampSampleTimeValid;
        ok = AudioUnitProcess(unit_, &flags, &time, frames, &buffer_list_) == noErr;
    }
    sample_time_ += frames;
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (outputs_[c] == nullptr)
            continue;
        // A unit that cannot render (never initialized, or refusing) gives silence.
        if (ok)
            copy_samples(outputs_[c] + offset, scratch_[c].data(), frames);
        else
            std::memset(outputs_[c] + offset, 0, frames * sizeof(float));
    }
}

} // namespace pelorin::lv2
