// Build-time program: writes the Turtle files of the pelorin.lv2 bundle from
// the engine's parameter table and the factory presets, so that ports and
// presets can never drift from what the engine serves.
//
//   pelorin_lv2_turtle <bundle folder>
//
// writes manifest.ttl, pelorin.ttl and presets.ttl into the folder. Files are
// written to a temporary name and renamed, so a failed run leaves no half
// file. Exit status 0 on success, 1 with a message on stderr otherwise.
#include "engine/PelorinComponent.h"
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "hosts/presets/FactoryPreset.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace pelorin;
using namespace pelorin::lv2;

constexpr const char* kPrefixes = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
                                  "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                                  "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                  "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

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
}

void parameter_port(std::ostream& out, std::uint32_t index, const ParameterInfo& p) {
    // Indexed parameters are integer ports: their values are written as integers.
    const bool indexed = p.value_strings != nullptr;
    auto value = [indexed](float v) {
        return indexed ? std::to_string(static_cast<long>(v)) : number(v);
    };
    out << "\t\ta lv2:ControlPort , lv2:InputPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << literal(lv2_symbol(p.id).view()) << " ;\n"
        << "\t\tlv2:name " << literal(p.name) << " ;\n"
        << "\t\tlv2:default " << value(p.default_value) << " ;\n"
        << "\t\tlv2:minimum " << value(p.min_value) << " ;\n"
        << "\t\tlv2:maximum " << value(p.max_value);
    if (const char* unit = unit_uri(p.unit))
        out << " ;\n\t\tunits:unit " << unit;
    if (p.value_strings != nullptr) {
        out << " ;\n\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint ";
        for (std::uint32_t i = 0; i < p.value_string_count; ++i)
            out << (i ? " , " : "") << "[\n\t\t\trdfs:label " << literal(p.value_strings[i])
                << " ;\n\t\t\trdf:value " << i << "\n\t\t]";
    }
    out << "\n";
}

void enabled_port(std::ostream& out, std::uint32_t index) {
    out << "\t\ta lv2:ControlPort , lv2:InputPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << literal(kEnabledSymbol) << " ;\n"
        << "\t\tlv2:name " << literal(kEnabledName) << " ;\n"
        << "\t\tlv2:designation lv2:enabled ;\n"
        << "\t\tlv2:portProperty lv2:toggled , lv2:integer ;\n"
        << "\t\tlv2:default 1 ;\n"
        << "\t\tlv2:minimum 0 ;\n"
        << "\t\tlv2:maximum 1\n";
}

std::string manifest() {
    std::ostringstream out;
    out << kPrefixes;
    // The editor's UI (a later addition) is declared here and in pelorin.ttl
    // beside the plugins, with its own module in this bundle.
    for (const Lv2PluginLayout* plugin : kPlugins)
        out << "<" << plugin->uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << kBinaryName
            << "> ;\n\trdfs:seeAlso <pelorin.ttl> .\n\n";
    for (const Lv2PluginLayout* plugin : kPlugins)
        for (const FactoryPreset& preset : factory_presets())
            out << "<" << preset_uri(*plugin, preset) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <"
                << plugin->uri << "> ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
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
            << "\tlv2:project <urn:pelorin> ;\n"
            << "\tlv2:minorVersion " << ((kComponentVersion >> 8) & 0xff) << " ;\n"
            << "\tlv2:microVersion " << (kComponentVersion & 0xff) << " ;\n"
            << "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , urid:map , log:log ;\n"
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
            parameter_port(out, p.parameter_port(info.id), info);
        }
        next();
        enabled_port(out, p.enabled_port());
        out << "\t] .\n\n";
        port_groups(out, p);
    }
    out << "<urn:pelorin>\n\ta doap:Project ;\n\tdoap:name \"Pelorin\" .\n";
    return out.str();
}

std::string presets() {
    std::ostringstream out;
    out << kPrefixes;
    for (const Lv2PluginLayout* plugin : kPlugins) {
        for (const FactoryPreset& preset : factory_presets()) {
            out << "<" << preset_uri(*plugin, preset) << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << plugin->uri << "> ;\n"
                << "\trdfs:label " << literal(preset.name) << " ;\n"
                << "\tlv2:port ";
            for (const ParameterInfo& info : kParameters)
                out << (info.id ? " , " : "") << "[\n\t\tlv2:symbol "
                    << literal(lv2_symbol(info.id).view()) << " ;\n\t\tpset:value "
                    << number(preset.values[info.id]) << "\n\t]";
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
