// Factory presets of Pelorin: named settings of all seventeen parameters.
// This is the one table of them; the LV2 bundle's presets.ttl is generated
// from it at build time and the pelorin program lists and loads it. Plain
// constant data, usable from any thread.
#pragma once

#include "engine/PelorinParameters.h"
#include "hosts/tempo/NoteValue.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace pelorin {

struct FactoryPreset {
    // What it sounds like, shown to users ("Gentle Chorus"). Letters, digits
    // and single spaces only, so that its identifier is a valid LV2 symbol.
    const char* name;
    // One value per parameter, in identifier order, each inside its range.
    std::array<float, kParameterCount> values;
    // Tempo sync, one entry per parameter of kSyncedParameters (in that
    // order): 0 for none, else the sync port value of a note value
    // (sync_value_of). `values` then holds that parameter at kDefaultTempo;
    // hosts that know a tempo recompute it (synced_values).
    std::array<std::uint32_t, kSyncedParameters.size()> sync;

    // `values` with every synced parameter set for `tempo` beats per minute.
    std::array<float, kParameterCount> synced_values(double tempo) const {
        std::array<float, kParameterCount> result = values;
        for (std::size_t s = 0; s < sync.size(); ++s)
            if (sync[s] != 0)
                result[kSyncedParameters[s]] = synced_parameter_value(
                    kSyncedParameters[s], tempo, kNoteValues[sync[s] - 1].beats);
        return result;
    }

    // Identifier for URIs and command lines: the name lower-cased with spaces
    // turned into underscores, the rule of the LV2 port symbols
    // ("Gentle Chorus" -> "gentle_chorus").
    std::string identifier() const { return std::string(lv2_symbol_of_name(name).view()); }

    // Whether its modulation effect works on two channels only (panner,
    // ping-pong): on one channel it would sound like something it is not
    // named for, so mono hosts do not offer it.
    bool stereo_only() const {
        return effect_is_stereo_only(static_cast<std::int32_t>(values[kEffectType]));
    }
};

// Every factory preset, in the order hosts should list them.
std::span<const FactoryPreset> factory_presets();

// The preset whose name or identifier equals `key` (ignoring case), or
// nullptr when there is none.
const FactoryPreset* find_factory_preset(std::string_view key);

} // namespace pelorin
