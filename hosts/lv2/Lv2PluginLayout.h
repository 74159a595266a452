// The two LV2 plugins of the pelorin.lv2 bundle and their port layout, shared
// by the plugin module and the build-time Turtle generator. Ports, in index
// order: audio inputs, audio outputs, one control input per engine parameter
// (in identifier order), the "enabled" port, the five tempo sync ports
// (kSyncPorts order), the atom input that receives the host's time:Position
// and the five control outputs on which the plugin reports the value each
// synced parameter is in use with (kSyncPorts order). Ports added later
// always come last, so that saved sessions and presets keep their indices.
// Constant data and pure functions, any thread.
#pragma once

#include "engine/PelorinParameters.h"
#include "hosts/tempo/NoteValue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace pelorin::lv2 {

// A tempo sync port: "Off" (0) or a note value (k = kNoteValues[k - 1]) that
// sets `parameter` at the host's tempo in place of its own port. The
// plugin reports the value `parameter` is in use with (the note's at the
// tempo, or its own port's while "Off") on the output `in_use_symbol`.
struct SyncPort {
    const char* symbol;
    const char* name;
    ParameterId parameter;
    const char* in_use_symbol;
    const char* in_use_name;
};

inline constexpr std::uint32_t kSyncPortCount = 5;
inline constexpr std::array<SyncPort, kSyncPortCount> kSyncPorts = {{
    {"effect_rate_sync", "Effect Rate Sync", kEffectRate, "effect_rate_in_use",
     "Effect Rate in Use"},
    {"forward_vibrato_rate_sync", "Forward Vibrato Rate Sync", kForwardVibratoRate,
     "forward_vibrato_rate_in_use", "Forward Vibrato Rate in Use"},
    {"feedback_vibrato_rate_sync", "Feedback Vibrato Rate Sync", kFeedbackVibratoRate,
     "feedback_vibrato_rate_in_use", "Feedback Vibrato Rate in Use"},
    {"forward_vibrato_delay_sync", "Forward Vibrato Delay Sync", kForwardVibratoDelay,
     "forward_vibrato_delay_in_use", "Forward Vibrato Delay in Use"},
    {"feedback_vibrato_delay_sync", "Feedback Vibrato Delay Sync", kFeedbackVibratoDelay,
     "feedback_vibrato_delay_in_use", "Feedback Vibrato Delay in Use"},
}};

// The note a sync port's content selects: 0 for "Off" (NaN and values below
// 0.5 are "Off"), else k for kNoteValues[k - 1], rounded to the nearest,
// values above the last selecting the last.
inline std::uint32_t sync_port_note(float port_value) {
    if (std::isnan(port_value) || !(port_value >= 0.5f))
        return 0;
    const float last = static_cast<float>(kNoteValues.size());
    return static_cast<std::uint32_t>(std::lround(std::min(port_value, last)));
}

// The index in kSyncPorts of the sync port that sets parameter `id`, or
// kSyncPortCount when no sync port sets it.
constexpr std::uint32_t sync_port_of(std::uint32_t id) {
    for (std::uint32_t s = 0; s < kSyncPortCount; ++s)
        if (kSyncPorts[s].parameter == id)
            return s;
    return kSyncPortCount;
}

// Symbol and name of the atom input that receives time:Position.
inline constexpr const char* kTimeSymbol = "time";
inline constexpr const char* kTimeName = "Time";

struct Lv2PluginLayout {
    const char* uri;
    const char* name;
    std::uint32_t channels; // 1 or 2, inputs and outputs alike
    std::array<const char*, 2> input_symbols;
    std::array<const char*, 2> output_symbols;
    std::array<const char*, 2> input_names;
    std::array<const char*, 2> output_names;

    constexpr std::uint32_t input_port(std::uint32_t channel) const { return channel; }
    constexpr std::uint32_t output_port(std::uint32_t channel) const { return channels + channel; }
    constexpr std::uint32_t parameter_port(std::uint32_t id) const { return 2 * channels + id; }
    constexpr std::uint32_t enabled_port() const { return 2 * channels + kParameterCount; }
    constexpr std::uint32_t sync_port(std::uint32_t index) const {
        return enabled_port() + 1 + index;
    }
    constexpr std::uint32_t time_port() const { return sync_port(kSyncPortCount); }
    constexpr std::uint32_t in_use_port(std::uint32_t index) const {
        return time_port() + 1 + index;
    }
    constexpr std::uint32_t port_count() const { return in_use_port(kSyncPortCount); }
};

inline constexpr Lv2PluginLayout kMonoPlugin = {
    "urn:pelorin:mono", "Pelorin",       1, {"in", nullptr}, {"out", nullptr},
    {"In", nullptr},    {"Out", nullptr}};

inline constexpr Lv2PluginLayout kStereoPlugin = {
    "urn:pelorin:stereo",    "Pelorin Stereo",         2, {"in_l", "in_r"}, {"out_l", "out_r"},
    {"In Left", "In Right"}, {"Out Left", "Out Right"}};

inline constexpr std::array<const Lv2PluginLayout*, 2> kPlugins = {&kMonoPlugin, &kStereoPlugin};

// Symbol and name of the port that drives the kit's bypass (1 = processing).
inline constexpr const char* kEnabledSymbol = "enabled";
inline constexpr const char* kEnabledName = "Enabled";

// File name of the plugin module inside the bundle.
inline constexpr const char* kBinaryName = "pelorin.so";

} // namespace pelorin::lv2
