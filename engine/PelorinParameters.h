// The seventeen parameters of the Pelorin engine: identifiers, names, units,
// ranges, defaults and value strings. One table, shared by the engine (which
// serves it to hosts), the LV2 plugins (which generate their ports from it)
// and the command-line program. Everything here is constexpr and usable from
// any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelorin {

// Parameter identifiers, global scope, element 0.
enum ParameterId : std::uint32_t {
    kDryMixLevel = 0,
    kWetMixLevel = 1,
    kTapPoint = 2,
    kEffectType = 3,
    kEffectWidth = 4,
    kEffectRate = 5,
    kFeedbackLevel = 6,
    kForwardVibratoRate = 7,
    kForwardVibratoDelay = 8,
    kForwardVibratoDepth = 9,
    kFeedbackVibratoRate = 10,
    kFeedbackVibratoDelay = 11,
    kFeedbackVibratoDepth = 12,
    kForwardVibratoLfoFmFactor = 13,
    kForwardVibratoLfoFmIndex = 14,
    kFeedbackVibratoLfoFmFactor = 15,
    kFeedbackVibratoLfoFmIndex = 16,
};

inline constexpr std::uint32_t kParameterCount = 17;

// Unit codes of the Audio Unit parameter-unit enumeration, as hosts see them.
enum ParameterUnitCode : std::uint32_t {
    kUnitGeneric = 0,
    kUnitIndexed = 1,
    kUnitHertz = 8,
    kUnitDecibels = 13,
    kUnitLinearGain = 14,
    kUnitMilliseconds = 24,
};

// Flags every parameter carries: readable, writable, has a name string.
inline constexpr std::uint32_t kParameterFlags = 0xC8000000u;

// Levels at or below this many decibels mute (compared in single precision).
inline constexpr float kMuteLevelDecibels = -79.0f;

// Value strings of the two indexed parameters, in index order.
inline constexpr std::array<const char*, 4> kTapPointStrings = {"One", "Two", "Three", "Four"};
inline constexpr std::array<const char*, 5> kEffectTypeStrings = {"None", "Panner", "Tremolo",
                                                                  "Ping Pong", "Chopper"};

// Index values of "Effect Type".
enum EffectType : std::int32_t {
    kEffectNone = 0,
    kEffectPanner = 1,
    kEffectTremolo = 2,
    kEffectPingPong = 3,
    kEffectChopper = 4,
};

// Whether an effect type works on two channels only: the panner and the
// ping-pong have no mono form, and the mono render passes the signal through
// unchanged instead. Any context.
constexpr bool effect_is_stereo_only(std::int32_t type) {
    return type == kEffectPanner || type == kEffectPingPong;
}

struct ParameterInfo {
    std::uint32_t id;
    const char* name;
    std::uint32_t unit;
    float min_value;
    float max_value;
    float default_value;
    const char* const* value_strings; // nullptr unless the parameter is indexed
    std::uint32_t value_string_count;
};

inline constexpr std::array<ParameterInfo, kParameterCount> kParameters = {{
    {kDryMixLevel, "Dry Mix Level", kUnitDecibels, -80.0f, 0.0f, -80.0f, nullptr, 0},
    {kWetMixLevel, "Wet Mix Level", kUnitDecibels, -80.0f, 0.0f, 0.0f, nullptr, 0},
    {kTapPoint, "Tap Point", kUnitIndexed, 0.0f, 3.0f, 0.0f, kTapPointStrings.data(),
     static_cast<std::uint32_t>(kTapPointStrings.size())},
    {kEffectType, "Effect Type", kUnitIndexed, 0.0f, 4.0f, 1.0f, kEffectTypeStrings.data(),
     static_cast<std::uint32_t>(kEffectTypeStrings.size())},
    {kEffectWidth, "Effect Width", kUnitGeneric, 0.0f, 1.0f, 0.5f, nullptr, 0},
    {kEffectRate, "Effect Rate", kUnitHertz, 0.0f, 20.0f, 0.0f, nullptr, 0},
    {kFeedbackLevel, "Feedback Level", kUnitLinearGain, -1.0f, 1.0f, 0.5f, nullptr, 0},
    {kForwardVibratoRate, "Forward Vibrato Rate", kUnitHertz, 0.0f, 10.0f, 0.0f, nullptr, 0},
    {kForwardVibratoDelay, "Forward Vibrato Delay", kUnitMilliseconds, 0.0f, 4500.0f, 0.0f, nullptr,
     0},
    {kForwardVibratoDepth, "Forward Vibrato Depth", kUnitMilliseconds, 0.0f, 500.0f, 0.0f, nullptr,
     0},
    {kFeedbackVibratoRate, "Feedback Vibrato Rate", kUnitHertz, 0.0f, 10.0f, 0.0f, nullptr, 0},
    {kFeedbackVibratoDelay, "Feedback Vibrato Delay", kUnitMilliseconds, 0.0f, 4500.0f, 0.0f,
     nullptr, 0},
    {kFeedbackVibratoDepth, "Feedback Vibrato Depth", kUnitMilliseconds, 0.0f, 500.0f, 0.0f,
     nullptr, 0},
    {kForwardVibratoLfoFmFactor, "Forward Vibrato LFO FM Factor", kUnitGeneric, 0.0f, 20.0f, 0.0f,
     nullptr, 0},
    {kForwardVibratoLfoFmIndex, "Forward Vibrato LFO FM Index", kUnitGeneric, 0.0f, 20.0f, 0.0f,
     nullptr, 0},
    {kFeedbackVibratoLfoFmFactor, "Feedback Vibrato LFO FM Factor", kUnitGeneric, 0.0f, 20.0f, 0.0f,
     nullptr, 0},
    {kFeedbackVibratoLfoFmIndex, "Feedback Vibrato LFO FM Index", kUnitGeneric, 0.0f, 20.0f, 0.0f,
     nullptr, 0},
}};

// An LV2 port symbol: the parameter's name lower-cased, spaces turned into
// underscores ("Dry Mix Level" -> "dry_mix_level").
struct Lv2Symbol {
    static constexpr std::size_t kCapacity = 48;
    char text[kCapacity] = {};
    std::size_t length = 0;

    constexpr std::string_view view() const { return std::string_view(text, length); }
    constexpr const char* c_str() const { return text; }
};

constexpr Lv2Symbol lv2_symbol_of_name(std::string_view name) {
    Lv2Symbol symbol;
    for (char c : name) {
        if (symbol.length + 1 >= Lv2Symbol::kCapacity)
            break;
        if (c == ' ')
            c = '_';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        symbol.text[symbol.length++] = c;
    }
    symbol.text[symbol.length] = '\0';
    return symbol;
}

// Symbol of parameter `id`; an empty symbol for ids above 16.
constexpr Lv2Symbol lv2_symbol(std::uint32_t id) {
    if (id >= kParameterCount)
        return Lv2Symbol{};
    return lv2_symbol_of_name(kParameters[id].name);
}

} // namespace pelorin
