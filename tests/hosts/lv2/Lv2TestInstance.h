// One instance of a plugin of the bundle, loaded through lilv as a host
// would: every port connected, controls set by symbol, audio processed in
// blocks of a chosen length. An atom input (the plugins' "time" port) gets
// a sequence of its own: empty, or a time:Position with a tempo in the
// blocks queue_tempo names.
#pragma once

#include "tests/hosts/lv2/Lv2TestWorld.h"
#include "tests/hosts/lv2/TestSignal.h"

#include <lilv/lilv.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::lv2::test {

struct BlockOptions {
    std::optional<std::int32_t> max_block;     // bufsz:maxBlockLength, if given
    std::optional<std::int32_t> nominal_block; // bufsz:nominalBlockLength, if given
};

class Lv2TestInstance {
  public:
    // Instantiates the plugin; ok() is false when lilv or the plugin refused.
    // Without block options no feature at all is passed (as lv2apply does).
    Lv2TestInstance(const char* uri, double sample_rate, std::optional<BlockOptions> options = {});
    ~Lv2TestInstance();
    Lv2TestInstance(const Lv2TestInstance&) = delete;
    Lv2TestInstance& operator=(const Lv2TestInstance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    LilvInstance* instance() const { return instance_; }
    const LilvPlugin* plugin() const { return plugin_; }

    // Sets the control port with this symbol; false if there is none.
    bool set_control(const std::string& symbol, float value);
    // The content of the control port with this symbol (an output's value
    // after the last run); NaN if there is none.
    float control(const std::string& symbol) const;
    // The control port's index, or -1.
    int port_index(const std::string& symbol) const;

    void activate();
    void deactivate();

    // Runs the input through the plugin in blocks of `block` frames (the
    // last one shorter) with separate input and output buffers; run(0) is
    // called between blocks when `zero_blocks` is set.
    Channels process(const Channels& input, std::uint32_t block, bool zero_blocks = false);
    // The same, but every output shares the buffer of an input: output c is
    // written into input (channels - 1 - c) when `crossed`, else into input c.
    Channels process_in_place(const Channels& input, std::uint32_t block, bool crossed);

    std::uint32_t channels() const { return channels_; }

    // The next process() sends a time:Position with `beats_per_minute` (as
    // an atom:Float) at frame 0 of its block number `block` (counted from 0
    // in that call). Needs the URID map: construct with block options.
    void queue_tempo(std::uint32_t block, float beats_per_minute);

  private:
    void connect_controls();
    // Writes the time port's sequence: a position with `tempo` if given,
    // else empty.
    void write_time_sequence(const float* tempo);

    const LilvPlugin* plugin_;
    LilvInstance* instance_ = nullptr;
    std::uint32_t channels_ = 0;
    std::vector<std::uint32_t> audio_inputs_, audio_outputs_;
    std::vector<float> controls_; // by port index
    std::int32_t max_block_ = 0, nominal_block_ = 0;
    std::vector<LV2_Options_Option> options_;
    LV2_Feature map_feature_{}, options_feature_{};
    std::vector<const LV2_Feature*> features_;
    int time_port_ = -1;
    std::vector<std::uint64_t> time_buffer_ = std::vector<std::uint64_t>(64); // 8-byte aligned
    std::vector<std::pair<std::uint32_t, float>> tempo_events_;
};

} // namespace pelorin::lv2::test
