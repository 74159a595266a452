// The reference the plugins are compared with: the Pelorin engine opened
// through PelorinEntry and driven directly through the kit's host calls,
// without LV2 in between. Every call on the calling thread, whose run loop
// carries the engine's parameter events.
#pragma once

#include "engine/PelorinParameters.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "tests/hosts/lv2/TestSignal.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pelorin::lv2::test {

using ParameterValues = std::array<float, kParameterCount>;

// The seventeen defaults of the parameter table.
ParameterValues default_values();

class DirectEngine {
  public:
    // Opens a unit with `channels` channels at `sample_rate` with `max_frames`
    // frames per render, and initializes it; ok() tells whether the kit
    // accepted every step (a failed step also fails the current test).
    DirectEngine(std::uint32_t channels, double sample_rate, std::uint32_t max_frames = 512);
    ~DirectEngine();
    DirectEngine(const DirectEngine&) = delete;
    DirectEngine& operator=(const DirectEngine&) = delete;

    bool ok() const { return ok_; }
    // Sets every parameter whose value differs from the last one set (all of
    // them the first time) with AUParameterSet, then delivers the events.
    void set(const ParameterValues& values);
    // Processes the input in place in blocks of the maximum frames.
    Channels process(const Channels& input);

  private:
    AudioComponentInstance unit_ = nullptr;
    std::uint32_t channels_;
    std::uint32_t max_frames_;
    bool ok_ = false;
    bool set_once_ = false;
    ParameterValues last_{};
    double sample_time_ = 0;
};

// A fresh engine, set to `values`, processing the whole input.
Channels direct_engine_output(const Channels& input, double sample_rate,
                              const ParameterValues& values, std::uint32_t block = 512);

} // namespace pelorin::lv2::test
