// The factory presets. Values in identifier order:
//   dry dB, wet dB, tap point, effect type, effect width, effect rate Hz,
//   feedback level, forward rate Hz, forward delay ms, forward depth ms,
//   feedback rate Hz, feedback delay ms, feedback depth ms,
//   forward FM factor, forward FM index, feedback FM factor, feedback FM index.
// The whole chain (forward vibrato and effect included) sits inside the
// feedback loop; the tap point only chooses where the wet signal is taken.
#include "hosts/presets/FactoryPreset.h"

#include "hosts/common/AsciiText.h"

#include <cstddef>

namespace pelorin {
namespace {

using text::lower;
using text::equal_ignoring_case;

// Tap points and effect types by index, for readability below.
constexpr float kTapOne = 0.0f, kTapTwo = 1.0f, kTapThree = 2.0f, kTapFour = 3.0f;
constexpr float kNone = kEffectNone, kPanner = kEffectPanner, kTremolo = kEffectTremolo,
                kPingPong = kEffectPingPong, kChopper = kEffectChopper;

// No tempo sync.
constexpr std::array<std::uint32_t, 5> kUnsynced = {0, 0, 0, 0, 0};
// Sync of the effect rate, or of the feedback vibrato's delay.
constexpr std::array<std::uint32_t, 5> effect_rate_sync(const char* note) {
    return {sync_value_of(note), 0, 0, 0, 0};
}
constexpr std::array<std::uint32_t, 5> feedback_delay_sync(const char* note) {
    return {0, 0, 0, 0, sync_value_of(note)};
}

constexpr std::array<FactoryPreset, 13> kPresets = {{
    // Wet only, taken after the forward vibrato: a classic pitch vibrato.
    {"Pure Vibrato",
     {-80.0f, 0.0f, kTapTwo, kNone, 0.5f, 0.0f, 0.0f, 5.5f, 2.0f, 2.5f, 0.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 0.0f},
     kUnsynced},
    // Dry plus a slowly swept, slightly irregular copy about 15 ms behind.
    {"Gentle Chorus",
     {0.0f, -3.0f, kTapTwo, kNone, 0.5f, 0.0f, 0.0f, 0.6f, 15.0f, 5.0f, 0.0f, 0.0f, 0.0f, 1.5f,
      0.4f, 0.0f, 0.0f},
     kUnsynced},
    // Slow, deep and FM-bent delay sweep: warped tape.
    {"Seasick Tape Wobble",
     {-80.0f, 0.0f, kTapTwo, kNone, 0.5f, 0.0f, 0.0f, 0.45f, 10.0f, 20.0f, 0.0f, 0.0f, 0.0f, 2.7f,
      0.8f, 0.0f, 0.0f},
     kUnsynced},
    // Echoes from the feedback stage; the channel swap inside the loop makes
    // every repeat change sides (plain echoes on the mono plugin).
    {"Ping Pong Echo",
     {0.0f, -4.0f, kTapFour, kPingPong, 0.5f, 0.0f, 0.55f, 0.0f, 0.0f, 0.0f, 0.0f, 375.0f, 0.0f,
      0.0f, 0.0f, 0.0f, 0.0f},
     kUnsynced},
    // Loudness pulsing at 5 Hz, 80 % deep.
    {"Tremolo",
     {-80.0f, 0.0f, kTapThree, kTremolo, 0.8f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 0.0f},
     kUnsynced},
    // Fully deep chopper at 8 Hz: rhythmic gating.
    {"Chopper Gate",
     {-80.0f, 0.0f, kTapThree, kChopper, 1.0f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 0.0f},
     kUnsynced},
    // A slowly swept comb of a few milliseconds with strong feedback.
    {"Short Feedback Flanger",
     {-80.0f, 0.0f, kTapOne, kNone, 0.5f, 0.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.2f, 0.5f, 3.0f, 0.0f,
      0.0f, 0.0f, 0.0f},
     kUnsynced},
    // Long, nearly endless feedback whose repeats drift in pitch and pan.
    {"Feedback Drone",
     {-6.0f, -3.0f, kTapFour, kPanner, 0.6f, 0.1f, 0.92f, 0.3f, 20.0f, 8.0f, 0.07f, 1200.0f, 40.0f,
      0.0f, 0.0f, 1.5f, 2.0f},
     kUnsynced},
    // The stereo image swung from side to side every two seconds.
    {"Slow Auto Pan",
     {-80.0f, 0.0f, kTapThree, kPanner, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 0.0f},
     kUnsynced},
    // A static 7 ms comb with inverted feedback: hollow, metallic resonance.
    {"Hollow Metal Comb",
     {-80.0f, 0.0f, kTapOne, kNone, 0.5f, 0.0f, -0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 7.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 0.0f},
     kUnsynced},
    // Dry plus echoes that a chopper inside the loop cuts into stutters.
    {"Stuttering Space Echo",
     {0.0f, -5.0f, kTapFour, kChopper, 0.9f, 3.0f, 0.6f, 0.8f, 0.0f, 2.0f, 0.5f, 450.0f, 6.0f, 0.0f,
      0.0f, 0.0f, 0.0f},
     kUnsynced},
    // Tremolo on every eighth note of the song (4 Hz at 120 BPM).
    {"Synced Eighth Tremolo",
     {-80.0f, 0.0f, kTapThree, kTremolo, 0.8f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 0.0f},
     effect_rate_sync("1/8")},
    // Ping-pong echoes a quarter note apart (500 ms at 120 BPM).
    {"Synced Quarter Ping Pong",
     {0.0f, -4.0f, kTapFour, kPingPong, 0.5f, 0.0f, 0.55f, 0.0f, 0.0f, 0.0f, 0.0f, 500.0f, 0.0f,
      0.0f, 0.0f, 0.0f, 0.0f},
     feedback_delay_sync("1/4")},
}};

// A synced preset's stored values are those of its notes at the default
// tempo, so that hosts without a tempo play it as meant.
constexpr bool synced_values_match_default_tempo() {
    for (const FactoryPreset& preset : kPresets)
        for (std::size_t s = 0; s < preset.sync.size(); ++s) {
            if (preset.sync[s] == 0)
                continue;
            const std::uint32_t id = kSyncedParameters[s];
            const double beats = kNoteValues[preset.sync[s] - 1].beats;
            const double value = kParameters[id].unit == kUnitMilliseconds
                                     ? note_length_ms(kDefaultTempo, beats)
                                     : note_rate_hz(kDefaultTempo, beats);
            if (static_cast<float>(value) != preset.values[id])
                return false;
        }
    return true;
}
static_assert(synced_values_match_default_tempo(),
              "synced presets store their values at the default tempo");

constexpr bool all_values_in_range() {
    for (const FactoryPreset& preset : kPresets)
        for (std::size_t id = 0; id < kParameterCount; ++id)
            if (!(preset.values[id] >= kParameters[id].min_value &&
                  preset.values[id] <= kParameters[id].max_value))
                return false;
    return true;
}
static_assert(all_values_in_range(), "every factory preset value lies inside its range");

} // namespace

std::span<const FactoryPreset> factory_presets() {
    return kPresets;
}

const FactoryPreset* find_factory_preset(std::string_view key) {
    for (const FactoryPreset& preset : kPresets)
        if (equal_ignoring_case(key, preset.name) || equal_ignoring_case(key, preset.identifier()))
            return &preset;
    return nullptr;
}

} // namespace pelorin
