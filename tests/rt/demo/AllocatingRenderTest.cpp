// Test-only: an engine whose stereo render allocates a scratch buffer on
// every call, the kind of fault the real-time guard exists for. Driven
// exactly as the engine in RealtimeSafetyTest.cpp, this program must fail
// with a "Real-time violation in render" report; its CTest entry passes only
// when that report appears.
#include "tests/rt/ArmedHost.h"

#include "engine/Pelorin.h"

#include "platform/AudioUnitKit/ComponentEntryPoint.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

double* volatile last_scratch = nullptr;

class AllocatingPelorin : public Pelorin {
  public:
    using Pelorin::Pelorin;
    void render_stereo(const double* input_left, double* output_left, const double* input_right,
                       double* output_right, UInt32 frames) override {
        // Published through a volatile pointer, so the compiler cannot
        // drop the allocation as unused.
        std::unique_ptr<double[]> scratch(new double[frames + 1]);
        last_scratch = scratch.get();
        Pelorin::render_stereo(input_left, output_left, input_right, output_right, frames);
    }
};

OSStatus AllocatingEntry(ComponentParameters* params, void* storage) {
    return ComponentEntryPoint<AllocatingPelorin>::Dispatch(params, storage);
}

TEST(AllocatingRender, IsCaughtByTheGuard) {
    rt::ArmedHost host(AllocatingEntry, 2);
    std::array<float, pelorin::kParameterCount> values{};
    for (const pelorin::ParameterInfo& p : pelorin::kParameters)
        values[p.id] = p.default_value;
    const rt::Hits hits = host.audio_cycle(values);
    EXPECT_EQ(hits.total(), 0u) << "Real-time violation in render: " << hits.describe();
}

} // namespace
