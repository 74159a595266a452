// Build-time program: writes the Turtle files of the pelorin.lv2 bundle from
// the engine's parameter table and the factory presets, so that ports and
// presets can never drift from what the engine serves.
//
//   pelorin_lv2_turtle <bundle folder>
//
// writes manifest.ttl, pelorin.ttl and presets.ttl into the folder. Files are
// written to a temporary name and renamed, so a failed run leaves no half
// file. Exit status 0 on success, 1 with a message on stderr otherwise.
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "hosts/lv2/ui/PelorinLv2UiUri.h"
#include "hosts/presets/FactoryPreset.h"
#include "hosts/tempo/NoteValue.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using namespace pelorin;
using namespace pelorin::lv2;

constexpr const char* kPrefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
                                  "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                                  "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                  "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                                  "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                                  "@prefix work:  <http://lv2plug.in/ns/ext/worker#> .\n\n";

// A Turtle decimal that reads back as exactly `value` once a host narrows it
// to float: the shortest float digits when they survive a detour through
// double, else the shortest digits of the (exact) double value.
std::string number(float value) {
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    std::string s(text, end);
    if ((float)std::strtod(s.c_str(), nullptr) != value) {
        auto [end2, ec2] = std::to_chars(text, text + sizeof text, (double)value);
        s.assign(text, end2);
    }
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    else if (s.find('e') != std::string::npos && s.find('.') == std::string::npos)
        s.insert(s.find('e'), ".0");
    return s;
}

// Turtle string literal with the characters that need it escaped.
std::string literal(std::string_view text) {
    std::string s = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            s += '\\';
        s += c;
    }
    return s + "\"";
}

constexpr const char* kDescription =
    "Two vibrato stages on delay lines swept by frequency-modulated sine LFOs, one of them "
    "inside a feedback loop, a selectable modulation effect (panner, tremolo, ping-pong, "
    "chopper), four tap points and a dry/wet mix.";

constexpr const char* kShortDescription =
    "Two swept vibratos in a feedback loop with a tremolo, panner, ping-pong or chopper";

// Who answers for the plugins, and under which terms (see LICENSE).
constexpr const char* kLicense = "<http://opensource.org/licenses/isc>";
constexpr const char* kMaintainer = "The Pelorin developers";

// The version hosts compare: minor and micro of the project's version (the
// top CMakeLists.txt); releases carry even numbers, as LV2 asks.
static_assert(PELORIN_VERSION_MINOR >= 0 && PELORIN_VERSION_MICRO >= 0);

// Facts of the project that every plugin repeats, so that hosts that read
// only the plugin find them: short description and license.
void shared_facts(std::ostream& out) {
    out << "\tdoap:shortdesc " << literal(kShortDescription) << " ;\n"
        << "\tdoap:license " << kLicense << " ;\n";
}

// The control port groups: each parameter belongs to one of them.
struct ControlGroup {
    const char* symbol;
    const char* name;
    const char* comment;
};
constexpr ControlGroup kControlGroups[] = {
    {"mix", "Mix",
     "How the dry input and the effected signal are mixed, where the effected signal is taken, "
     "and how much of it circulates through the feedback loop."},
    {"forward_vibrato", "Forward Vibrato",
     "The vibrato stage in the direct path: a delay swept by a frequency-modulated LFO."},
    {"feedback_vibrato", "Feedback Vibrato",
     "The vibrato stage at the end of the feedback loop, whose output is fed back."},
    {"modulation_effect", "Modulation Effect",
     "The effect after the forward vibrato: none, auto-panner, tremolo, ping-pong or chopper."},
};
constexpr std::size_t kMix = 0, kForward = 1, kFeedback = 2, kModulation = 3;

// The group of each parameter, by identifier.
constexpr std::array<std::size_t, kParameterCount> kParameterGroups = {
    kMix,      kMix,     kMix,     kModulation, kModulation, kModulation,
    kMix,      kForward, kForward, kForward,    kFeedback,   kFeedback,
    kFeedback, kForward, kForward, kFeedback,   kFeedback};

// What each control does, in a user's words (its port's rdfs:comment), by
// identifier.
constexpr std::array<const char*, kParameterCount> kParameterComments = {
    "Level of the unprocessed input in the output. At -79 dB and below it is silent.",
    "Level of the effected signal in the output, taken at the tap point. At -79 dB and below "
    "it is silent.",
    "Where the effected signal is taken: One after the input and feedback are summed, Two "
    "after the forward vibrato, Three after the modulation effect, Four at the output of the "
    "feedback vibrato.",
    "The modulation effect after the forward vibrato: none, an auto-panner, a tremolo, a "
    "ping-pong that swaps the channels, or a chopper.",
    "How strongly the modulation effect works: how far the panner swings and how deep the "
    "tremolo and the chopper cut, from 0 to 1. The ping-pong does not use it.",
    "Speed of the modulation effect. The ping-pong does not use it.",
    "How much of the feedback vibrato's output is sent back to the start of the chain; "
    "negative values invert it. Near 1 or -1 the repeats hardly die away.",
    "How fast the forward vibrato sweeps its delay; 0 holds the delay still.",
    "The forward vibrato's delay at the centre of its sweep.",
    "How far the forward vibrato's delay swings to either side of its centre: the depth of "
    "the pitch bend.",
    "How fast the feedback vibrato sweeps its delay; 0 holds the delay still.",
    "The feedback vibrato's delay at the centre of its sweep: the time between repeats.",
    "How far the feedback vibrato's delay swings to either side of its centre.",
    "Speed of the wobble that bends the forward vibrato's sweep, as a multiple of its rate. "
    "0 gives a plain sine sweep.",
    "Strength of the wobble that bends the forward vibrato's sweep. 0 gives a plain sine "
    "sweep.",
    "Speed of the wobble that bends the feedback vibrato's sweep, as a multiple of its rate. "
    "0 gives a plain sine sweep.",
    "Strength of the wobble that bends the feedback vibrato's sweep. 0 gives a plain sine "
    "sweep.",
};

constexpr const char* kMonoEffectTypeNote =
    " Panner and Ping Pong need two channels: here they pass the signal through unchanged.";
constexpr const char* kStereoOnlyLabel = " (stereo only)";
constexpr const char* kEnabledComment =
    "Off bypasses the effect: the input passes unchanged and the effect stands still until it "
    "is switched on again.";

const char* audio_comment(const Lv2PluginLayout& plugin, std::uint32_t channel, bool input) {
    if (plugin.channels == 1)
        return input ? "The signal to process." : "The processed signal.";
    if (input)
        return channel == 0 ? "Left channel of the signal to process."
                            : "Right channel of the signal to process.";
    return channel == 0 ? "Left channel of the processed signal."
                        : "Right channel of the processed signal.";
}

// The plugin's presets: on one channel, those whose effect needs two are
// left out.
bool offers_preset(const Lv2PluginLayout& plugin, const FactoryPreset& preset) {
    return plugin.channels == 2 || !preset.stereo_only();
}

std::string control_group_uri(const Lv2PluginLayout& plugin, std::size_t group) {
    return std::string(plugin.uri) + "#" + kControlGroups[group].symbol;
}

const char* unit_uri(std::uint32_t unit) {
    switch (unit) {
    case kUnitDecibels:
        return "units:db";
    case kUnitHertz:
        return "units:hz";
    case kUnitMilliseconds:
        return "units:ms";
    case kUnitLinearGain:
        return "units:coef";
    default:
        return nullptr; // generic and indexed values carry no unit
    }
}

std::string preset_uri(const Lv2PluginLayout& plugin, const FactoryPreset& preset) {
    return std::string(plugin.uri) + ":preset:" + preset.identifier();
}

// The plugin's input and output port groups: a mono or a stereo group each.
std::string group_uri(const Lv2PluginLayout& plugin, bool input) {
    return std::string(plugin.uri) + (input ? "#input" : "#output");
}

// Channel of an audio port inside its group.
const char* channel_designation(const Lv2PluginLayout& plugin, std::uint32_t channel) {
    if (plugin.channels == 1)
        return "pg:center";
    return channel == 0 ? "pg:left" : "pg:right";
}

void audio_port(std::ostream& out, const Lv2PluginLayout& plugin, std::uint32_t channel,
                bool input) {
    out << "\t\ta lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
        << "\t\tlv2:index " << (input ? plugin.input_port(channel) : plugin.output_port(channel))
        << " ;\n"
        << "\t\tlv2:symbol "
        << literal(input ? plugin.input_symbols[channel] : plugin.output_symbols[channel]) << " ;\n"
        << "\t\tlv2:name "
        << literal(input ? plugin.input_names[channel] : plugin.output_names[channel]) << " ;\n"
        << "\t\trdfs:comment " << literal(audio_comment(plugin, channel, input)) << " ;\n"
        << "\t\tpg:group <" << group_uri(plugin, input) << "> ;\n"
        << "\t\tlv2:designation " << channel_designation(plugin, channel) << "\n";
}

void port_groups(std::ostream& out, const Lv2PluginLayout& plugin) {
    const char* kind = plugin.channels == 1 ? "pg:MonoGroup" : "pg:StereoGroup";
    out << "<" << group_uri(plugin, true) << ">\n\ta " << kind << " , pg:InputGroup ;\n"
        << "\tlv2:symbol \"input\" ;\n\tlv2:name \"Input\" .\n\n"
        << "<" << group_uri(plugin, false) << ">\n\ta " << kind << " , pg:OutputGroup ;\n"
        << "\tlv2:symbol \"output\" ;\n\tlv2:name \"Output\" ;\n"
        << "\tpg:source <" << group_uri(plugin, true) << "> .\n\n";
    for (std::size_t g = 0; g < std::size(kControlGroups); ++g)
        out << "<" << control_group_uri(plugin, g) << ">\n\ta pg:Group ;\n"
            << "\tlv2:symbol " << literal(kControlGroups[g].symbol) << " ;\n"
            << "\tlv2:name " << literal(kControlGroups[g].name) << " ;\n"
            << "\trdfs:comment " << literal(kControlGroups[g].comment) << " .\n\n";
}

void parameter_port(std::ostream& out, const Lv2PluginLayout& plugin, const ParameterInfo& p) {
    const bool mono = plugin.channels == 1;
    std::string comment = kParameterComments[p.id];
    if (mono && p.id == kEffectType)
        comment += kMonoEffectTypeNote;
    // Indexed parameters are integer ports: their values are written as integers.
    const bool indexed = p.value_strings != nullptr;
    auto value = [indexed](float v) {
        return indexed ? std::to_string(static_cast<long>(v)) : number(v);
    };
    out << "\t\ta lv2:ControlPort , lv2:InputPort ;\n"
        << "\t\tlv2:index " << plugin.parameter_port(p.id) << " ;\n"
        << "\t\tlv2:symbol " << literal(lv2_symbol(p.id).view()) << " ;\n"
        << "\t\tlv2:name " << literal(p.name) << " ;\n"
        << "\t\trdfs:comment " << literal(comment) << " ;\n"
        << "\t\tpg:group <" << control_group_uri(plugin, kParameterGroups[p.id]) << "> ;\n"
        << "\t\tlv2:default " << value(p.default_value) << " ;\n"
        << "\t\tlv2:minimum " << value(p.min_value) << " ;\n"
        << "\t\tlv2:maximum " << value(p.max_value);
    if (const char* unit = unit_uri(p.unit))
        out << " ;\n\t\tunits:unit " << unit;
    if (p.value_strings != nullptr) {
        out << " ;\n\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint ";
        for (std::uint32_t i = 0; i < p.value_string_count; ++i) {
            std::string label = p.value_strings[i];
            if (mono && p.id == kEffectType && effect_is_stereo_only(static_cast<std::int32_t>(i)))
                label += kStereoOnlyLabel;
            out << (i ? " , " : "") << "[\n\t\t\trdfs:label " << literal(label)
                << " ;\n\t\t\trdf:value " << i << "\n\t\t]";
        }
    }
    out << "\n";
}

void enabled_port(std::ostream& out, std::uint32_t index) {
    out << "\t\ta lv2:ControlPort , lv2:InputPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << literal(kEnabledSymbol) << " ;\n"
        << "\t\tlv2:name " << literal(kEnabledName) << " ;\n"
        << "\t\trdfs:comment " << literal(kEnabledComment) << " ;\n"
        << "\t\tlv2:designation lv2:enabled ;\n"
        << "\t\tlv2:portProperty lv2:toggled , lv2:integer ;\n"
        << "\t\tlv2:default 1 ;\n"
        << "\t\tlv2:minimum 0 ;\n"
        << "\t\tlv2:maximum 1\n";
}

// What each sync port does, by kSyncPorts index.
constexpr std::array<const char*, kSyncPortCount> kSyncComments = {
    "Off, or a note value that sets the effect rate to one cycle per note at the host's tempo "
    "(tempo / 60 / beats per note), in place of the Effect Rate control.",
    "Off, or a note value that sets the forward vibrato's rate to one cycle per note at the "
    "host's tempo, in place of the Forward Vibrato Rate control.",
    "Off, or a note value that sets the feedback vibrato's rate to one cycle per note at the "
    "host's tempo, in place of the Feedback Vibrato Rate control.",
    "Off, or a note value that sets the forward vibrato's delay to the note's length at the "
    "host's tempo, in place of the Forward Vibrato Delay control.",
    "Off, or a note value that sets the feedback vibrato's delay, the time between repeats, to "
    "the note's length at the host's tempo (echoes in time with the song), in place of the "
    "Feedback Vibrato Delay control.",
};

std::string tempo_text(double tempo) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", tempo);
    return text;
}

// Where a sync port's values leave the parameter's range, worked out from
// the range: rates stop at the maximum for short notes at fast tempos,
// delays for long notes at slow tempos.
std::string clamp_text(const ParameterInfo& p) {
    const std::string range = tempo_text(p.min_value) + " to " + tempo_text(p.max_value);
    if (p.unit == kUnitMilliseconds) {
        // A note of b beats lasts b * 60000 / tempo ms.
        return " The delay is clamped to " + range + " ms: 1 bar stops at " +
               tempo_text(p.max_value) + " ms below " + tempo_text(4.0 * 60000.0 / p.max_value) +
               " BPM, 2 bars below " + tempo_text(8.0 * 60000.0 / p.max_value) +
               " BPM, 8 bars below " + tempo_text(32.0 * 60000.0 / p.max_value) + " BPM.";
    }
    // A note of b beats gives tempo / 60 / b Hz.
    return " The rate is clamped to " + range + " Hz: 1/32 stops at " + tempo_text(p.max_value) +
           " Hz above " + tempo_text(p.max_value * 60.0 * 0.125) + " BPM, 1/16 above " +
           tempo_text(p.max_value * 60.0 * 0.25) + " BPM, 1/8 above " +
           tempo_text(p.max_value * 60.0 * 0.5) + " BPM.";
}

constexpr const char* kTempoNote = " Without a tempo from the host, 120 BPM. A bar is four beats.";

void sync_port(std::ostream& out, const Lv2PluginLayout& plugin, std::uint32_t index) {
    const SyncPort& port = kSyncPorts[index];
    out << "\t\ta lv2:ControlPort , lv2:InputPort ;\n"
        << "\t\tlv2:index " << plugin.sync_port(index) << " ;\n"
        << "\t\tlv2:symbol " << literal(port.symbol) << " ;\n"
        << "\t\tlv2:name " << literal(port.name) << " ;\n"
        << "\t\trdfs:comment "
        << literal(kSyncComments[index] + clamp_text(kParameters[port.parameter]) + kTempoNote)
        << " ;\n"
        << "\t\tpg:group <" << control_group_uri(plugin, kParameterGroups[port.parameter])
        << "> ;\n"
        << "\t\tlv2:default 0 ;\n"
        << "\t\tlv2:minimum 0 ;\n"
        << "\t\tlv2:maximum " << kNoteValues.size() << " ;\n"
        << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n"
        << "\t\tlv2:scalePoint [\n\t\t\trdfs:label " << literal(kNoteValueOff)
        << " ;\n\t\t\trdf:value 0\n\t\t]";
    for (std::size_t i = 0; i < kNoteValues.size(); ++i)
        out << " , [\n\t\t\trdfs:label " << literal(kNoteValues[i].label) << " ;\n\t\t\trdf:value "
            << i + 1 << "\n\t\t]";
    out << "\n";
}

void time_port(std::ostream& out, const Lv2PluginLayout& plugin) {
    out << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
        << "\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tatom:supports time:Position ;\n"
        << "\t\tlv2:index " << plugin.time_port() << " ;\n"
        << "\t\tlv2:symbol " << literal(kTimeSymbol) << " ;\n"
        << "\t\tlv2:name " << literal(kTimeName) << " ;\n"
        << "\t\trdfs:comment "
        << literal("The host's transport position: its tempo (time:beatsPerMinute) drives the "
                   "sync ports. Its speed and bar position are not followed: synced values hold "
                   "while the transport stands still, and the oscillators are not aligned to the "
                   "bar.")
        << " ;\n"
        << "\t\tlv2:portProperty lv2:connectionOptional\n";
}

// An output on which the plugin reports the value the parameter of sync
// port `index` is in use with, so that UIs can show it: the note's value at
// the tempo while the sync port holds a note, else the parameter's own
// control (clamped).
void in_use_port(std::ostream& out, const Lv2PluginLayout& plugin, std::uint32_t index) {
    const SyncPort& port = kSyncPorts[index];
    const ParameterInfo& p = kParameters[port.parameter];
    out << "\t\ta lv2:ControlPort , lv2:OutputPort ;\n"
        << "\t\tlv2:index " << plugin.in_use_port(index) << " ;\n"
        << "\t\tlv2:symbol " << literal(port.in_use_symbol) << " ;\n"
        << "\t\tlv2:name " << literal(port.in_use_name) << " ;\n"
        << "\t\trdfs:comment "
        << literal(std::string("The ") + p.name +
                   " the effect works with: the note's value at "
                   "the tempo while " +
                   port.name + " holds a note, else the " + p.name + " control's.")
        << " ;\n"
        << "\t\tpg:group <" << control_group_uri(plugin, kParameterGroups[port.parameter])
        << "> ;\n"
        << "\t\tlv2:minimum " << number(p.min_value) << " ;\n"
        << "\t\tlv2:maximum " << number(p.max_value);
    if (const char* unit = unit_uri(p.unit))
        out << " ;\n\t\tunits:unit " << unit;
    out << "\n";
}

std::string manifest() {
    std::ostringstream out;
    out << kPrefixes;
    // The editor's UI, one for both plugins, with its own module; the rest
    // of its description is in pelorin.ttl.
    for (const Lv2PluginLayout* plugin : kPlugins)
        out << "<" << plugin->uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << kBinaryName
            << "> ;\n\tui:ui <" << kUiUri << "> ;\n\trdfs:seeAlso <pelorin.ttl> .\n\n";
    out << "<" << kUiUri << ">\n\ta ui:X11UI ;\n\tui:binary <" << kUiBinaryName
        << "> ;\n\trdfs:seeAlso <pelorin.ttl> .\n\n";
    for (const Lv2PluginLayout* plugin : kPlugins)
        for (const FactoryPreset& preset : factory_presets())
            if (offers_preset(*plugin, preset))
                out << "<" << preset_uri(*plugin, preset)
                    << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << plugin->uri
                    << "> ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
    return out.str();
}

std::string plugins() {
    std::ostringstream out;
    out << kPrefixes;
    for (const Lv2PluginLayout* plugin : kPlugins) {
        const Lv2PluginLayout& p = *plugin;
        out << "<" << p.uri << ">\n"
            << "\ta lv2:Plugin , lv2:ModulatorPlugin ;\n"
            << "\tdoap:name " << literal(p.name) << " ;\n"
            << "\trdfs:comment " << literal(kDescription) << " ;\n"
            << "\tlv2:project <urn:pelorin> ;\n";
        shared_facts(out);
        out << "\tlv2:minorVersion " << PELORIN_VERSION_MINOR << " ;\n"
            << "\tlv2:microVersion " << PELORIN_VERSION_MICRO << " ;\n"
            << "\tlv2:optionalFeature lv2:hardRTCapable , lv2:isLive , opts:options , urid:map , "
               "log:log ;\n"
            << "\tlv2:extensionData work:interface ;\n"
            << "\topts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
            << "\tpg:mainInput <" << group_uri(p, true) << "> ;\n"
            << "\tpg:mainOutput <" << group_uri(p, false) << "> ;\n"
            << "\tlv2:port [\n";
        bool first = true;
        auto next = [&] {
            if (!first)
                out << "\t] , [\n";
            first = false;
        };
        for (std::uint32_t c = 0; c < p.channels; ++c) {
            next();
            audio_port(out, p, c, true);
        }
        for (std::uint32_t c = 0; c < p.channels; ++c) {
            next();
            audio_port(out, p, c, false);
        }
        for (const ParameterInfo& info : kParameters) {
            next();
            parameter_port(out, p, info);
        }
        next();
        enabled_port(out, p.enabled_port());
        for (std::uint32_t i = 0; i < kSyncPortCount; ++i) {
            next();
            sync_port(out, p, i);
        }
        next();
        time_port(out, p);
        for (std::uint32_t i = 0; i < kSyncPortCount; ++i) {
            next();
            in_use_port(out, p, i);
        }
        out << "\t] .\n\n";
        port_groups(out, p);
    }
    // The editor's X11 UI: embedded in the host's ui:parent, or in a window
    // of its own (shown and hidden through ui:showInterface); idle runs its
    // events and drawing. Its size is given by the window's size hints;
    // ui:resize, which hosts offer unasked, is used when offered but not
    // listed (it is deprecated in favour of those hints).
    out << "<" << kUiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:requiredFeature ui:idleInterface ;\n"
        << "\tlv2:optionalFeature ui:parent , ui:touch , ui:noUserResize , "
           "opts:options , log:log , urid:map ;\n"
        << "\tlv2:extensionData ui:idleInterface , ui:showInterface ;\n"
        << "\topts:supportedOption ui:scaleFactor .\n\n";
    // The maintainer belongs to the project (doap:maintainer describes
    // projects); hosts find it through each plugin's lv2:project.
    out << "<urn:pelorin>\n\ta doap:Project ;\n\tdoap:name \"Pelorin\" ;\n";
    shared_facts(out);
    out << "\tdoap:maintainer [\n\t\ta foaf:Organization ;\n\t\tfoaf:name " << literal(kMaintainer)
        << "\n\t] .\n";
    return out.str();
}

std::string presets() {
    std::ostringstream out;
    out << kPrefixes;
    for (const Lv2PluginLayout* plugin : kPlugins) {
        for (const FactoryPreset& preset : factory_presets()) {
            if (!offers_preset(*plugin, preset))
                continue;
            out << "<" << preset_uri(*plugin, preset) << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << plugin->uri << "> ;\n"
                << "\trdfs:label " << literal(preset.name) << " ;\n"
                << "\tlv2:port ";
            for (const ParameterInfo& info : kParameters)
                out << (info.id ? " , " : "") << "[\n\t\tlv2:symbol "
                    << literal(lv2_symbol(info.id).view()) << " ;\n\t\tpset:value "
                    << number(preset.values[info.id]) << "\n\t]";
            // The note values live on the sync ports ("Off" for the others).
            for (std::uint32_t i = 0; i < kSyncPortCount; ++i)
                out << " , [\n\t\tlv2:symbol " << literal(kSyncPorts[i].symbol)
                    << " ;\n\t\tpset:value " << number(static_cast<float>(preset.sync[i]))
                    << "\n\t]";
            out << " .\n\n";
        }
    }
    return out.str();
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        file.flush();
        if (!file) {
            std::cerr << "pelorin_lv2_turtle: cannot write " << temporary << "\n";
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::cerr << "pelorin_lv2_turtle: cannot rename " << temporary << ": " << error.message()
                  << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pelorin_lv2_turtle <bundle folder>\n";
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "pelorin_lv2_turtle: cannot create " << folder << ": " << error.message()
                  << "\n";
        return 1;
    }
    const bool ok = write_file(folder / "manifest.ttl", manifest()) &&
                    write_file(folder / "pelorin.ttl", plugins()) &&
                    write_file(folder / "presets.ttl", presets());
    return ok ? 0 : 1;
}
