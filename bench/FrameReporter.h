// Console output of the benchmarks with per-frame figures: every run that
// carries a "frames" counter (frames per iteration) and does not measure
// itself gets "ns_per_frame" from its CPU time. Render runs bring their own
// "ns_per_frame" and "x_floor" (render time over the time of the floor's
// sines, timed in turns within the same run). Finalize prints the render
// table with the ratios again, in one place.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace pelorin::bench {

class FrameReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    struct RenderFigure {
        std::string name;
        double ns_per_frame;
        double channels;
        double ratio;    // 0 when no floor was measured
        bool every_sine; // both vibratos with FM and a modulating effect
    };
    std::map<long, double> floor_ns_per_frame; // the floor alone, by block size
    std::vector<RenderFigure> figures;
};

} // namespace pelorin::bench
