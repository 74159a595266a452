/*
 * Drives one plugin through lilv the way a host does, from lookup to freeing. The constructor
 * sorts the ports by kind, instantiates the plugin and connects the control and time ports to
 * member buffers, so a later write to those buffers reaches the plugin at its next run without
 * reconnecting. Audio ports are connected block by block in the two process methods, which need an
 * instance that was created and activated. Tempos queued beforehand are turned into time sequences
 * by process(), which empties the queue when it ends.
 */
#include "tests/hosts/lv2/Lv2TestInstance.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>

namespace pelorin::lv2::test {

Lv2TestInstance::Lv2TestInstance(const char* uri, double sample_rate,
                                 std::optional<BlockOptions> options) {
    Lv2TestWorld& world = Lv2TestWorld::get();
    plugin_ = world.plugin(uri);
    // Leaves instance_ null, so ok() reports false and the destructor has nothing to free.
    if (plugin_ == nullptr)
        return;
    const LilvNode* audio = world.node(LV2_CORE__AudioPort);
    const LilvNode* input = world.node(LV2_CORE__InputPort);
    const LilvNode* control = world.node(LV2_CORE__ControlPort);
    const LilvNode* atom_port = world.node(LV2_ATOM__AtomPort);
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin_);
    // Sized once for all ports, audio included, so that a port index is also the index here and
    // the element addresses handed to the plugin stay valid.
    controls_.assign(ports, 0.0f);
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        if (lilv_port_is_a(plugin_, port, audio))
            (lilv_port_is_a(plugin_, port, input) ? audio_inputs_ : audio_outputs_).push_back(i);
        else if (lilv_port_is_a(plugin_, port, control)) {
            // Stays null when the port declares no default, and the control then starts at 0. The
            // node belongs to the caller, hence the free below.
            LilvNode* def = nullptr;
            lilv_port_get_range(plugin_, port, &def, nullptr, nullptr);
            controls_[i] = def ? lilv_node_as_float(def) : 0.0f;
            lilv_node_free(def);
        } else if (lilv_port_is_a(plugin_, port, atom_port) &&
                   lilv_port_is_a(plugin_, port, input)) {
            time_port_ = static_cast<int>(i);
        }
    }
    channels_ = static_cast<std::uint32_t>(audio_inputs_.size());

    if (options) {
        UridMap& urids = world.urids();
        const LV2_URID atom_int = urids.map(LV2_ATOM__Int);
        if (options->max_block) {
            max_block_ = *options->max_block;
            // The option holds the address of the member, not a copy of the number, so the value
            // has to live in this object.
            options_.push_back({LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength),
                                sizeof(std::int32_t), atom_int, &max_block_});
        }
        if (options->nominal_block) {
            nominal_block_ = *options->nominal_block;
            options_.push_back({LV2_OPTIONS_INSTANCE, 0,
                                urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t),
                                atom_int, &nominal_block_});
        }
        // The zero key and null value end the array. It must be the last push, because
        // options_.data() is taken below and another push could move the storage.
        options_.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        map_feature_ = {LV2_URID__map, urids.map_feature()};
        options_feature_ = {LV2_OPTIONS__options, options_.data()};
        features_ = {&map_feature_, &options_feature_};
    }
    // The feature array ends with a null pointer, also when it holds nothing else.
    features_.push_back(nullptr);
    instance_ = lilv_plugin_instantiate(plugin_, sample_rate, features_.data());
    if (instance_)
        connect_controls();
}

Lv2TestInstance::~Lv2TestInstance() {
    if (instance_)
        lilv_instance_free(instance_);
}

void Lv2TestInstance::connect_controls() {
    // Audio ports are skipped because their buffers change with every block, and the time port
    // because it takes an atom sequence rather than a float.
    for (std::uint32_t i = 0; i < controls_.size(); ++i)
        if (std::find(audio_inputs_.begin(), audio_inputs_.end(), i) == audio_inputs_.end() &&
            std::find(audio_outputs_.begin(), audio_outputs_.end(), i) == audio_outputs_.end() &&
            static_cast<int>(i) != time_port_)
            lilv_instance_connect_port(instance_, i, &controls_[i]);
    if (time_port_ >= 0) {
        write_time_sequence(nullptr);
        lilv_instance_connect_port(instance_, static_cast<std::uint32_t>(time_port_),
                                   time_buffer_.data());
    }
}

// Rewrites the buffer from its start, so whatever sequence it held is replaced while the connected
// address stays the same.
void Lv2TestInstance::write_time_sequence(const float* tempo) {
    UridMap& urids = Lv2TestWorld::get().urids();
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids.map_feature());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(time_buffer_.data()),
                              time_buffer_.size() * sizeof(std::uint64_t));
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    if (tempo != nullptr) {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, *tempo);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__barBeat));
        lv2_atom_forge_float(&forge, 0.0f);
        // Frames are closed in the reverse order of opening: the object first, then the sequence
        // around it.
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
}

void Lv2TestInstance::queue_tempo(std::uint32_t block, float beats_per_minute) {
    tempo_events_.emplace_back(block, beats_per_minute);
}

int Lv2TestInstance::port_index(const std::string& symbol) const {
    LilvNode* node = lilv_new_string(Lv2TestWorld::get().world(), symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, node);
    // The node only serves the lookup; the port found belongs to the plugin and outlives it.
    lilv_node_free(node);
    return port ? static_cast<int>(lilv_port_get_index(plugin_, port)) : -1;
}

bool Lv2TestInstance::set_control(const std::string& symbol, float value) {
    const int index = port_index(symbol);
    if (index < 0)
        return false;
    controls_[index] = value;
    return true;
}

float Lv2TestInstance::control(const std::string& symbol) const {
    const int index = port_index(symbol);
    return index < 0 ? std::nanf("") : controls_[index];
}

void Lv2TestInstance::activate() {
    lilv_instance_activate(instance_);
}
void Lv2TestInstance::deactivate() {
    lilv_instance_deactivate(instance_);
}

// `block` must be above zero, or the offset would never advance. With 250 frames and blocks of 100
// the runs are 100, 100 and 50 frames long.
Channels Lv2TestInstance::process(const Channels& input, std::uint32_t block, bool zero_blocks) {
    const std::uint32_t frames = static_cast<std::uint32_t>(input.at(0).size());
    Channels output(channels_, std::vector<float>(frames, 0.0f));
    // Copies of the input, so that a plugin writing into its input would show.
    Channels in = input;
    std::uint32_t block_index = 0;
    for (std::uint32_t offset = 0; offset < frames; ++block_index) {
        const std::uint32_t n = std::min(block, frames - offset);
        for (std::uint32_t c = 0; c < channels_; ++c) {
            lilv_instance_connect_port(instance_, audio_inputs_[c], in[c].data() + offset);
            lilv_instance_connect_port(instance_, audio_outputs_[c], output[c].data() + offset);
        }
        const float* tempo = nullptr;
        // With two tempos queued for one block the later one wins. The pointer refers into
        // tempo_events_, which is not changed until the loop is over.
        for (const auto& [at, bpm] : tempo_events_)
            if (at == block_index)
                tempo = &bpm;
        // Block 0 without a tempo finds the sequence already empty. Later blocks always rewrite
        // it, so a position is not repeated: with tempos queued for blocks 0 and 7, blocks 1 to 6
        // get an empty sequence.
        if (time_port_ >= 0 && (tempo != nullptr || block_index > 0))
            write_time_sequence(tempo);
        lilv_instance_run(instance_, n);
        if (zero_blocks)
            lilv_instance_run(instance_, 0);
        offset += n;
    }
    // Also drops tempos queued for blocks this call never reached, as block numbers start again at
    // 0 in the next one.
    tempo_events_.clear();
    if (time_port_ >= 0)
        write_time_sequence(nullptr);
    return output;
}

// Leaves queued tempos alone: they wait for the next process() call.
Channels Lv2TestInstance::process_in_place(const Channels& input, std::uint32_t block,
                                           bool crossed) {
    const std::uint32_t frames = static_cast<std::uint32_t>(input.at(0).size());
    Channels buffers = input;
    for (std::uint32_t offset = 0; offset < frames;) {
        const std::uint32_t n = std::min(block, frames - offset);
        for (std::uint32_t c = 0; c < channels_; ++c) {
            const std::uint32_t shared = crossed ? channels_ - 1 - c : c;
            lilv_instance_connect_port(instance_, audio_inputs_[c], buffers[c].data() + offset);
            lilv_instance_connect_port(instance_, audio_outputs_[c],
                                       buffers[shared].data() + offset);
        }
        lilv_instance_run(instance_, n);
        offset += n;
    }
    // In a crossed stereo run output 0 lies in buffer 1 and output 1 in buffer 0; reversing puts
    // output c back at index c.
    if (crossed)
        std::reverse(buffers.begin(), buffers.end());
    return buffers;
}

} // namespace pelorin::lv2::test
