// Console output of the benchmarks with per-frame figures: every run that
// carries a "frames" counter (frames per iteration) gets "ns_per_frame";
// every render run also gets "x_floor", its time per frame divided by that of
// the floor at the same block size (the floor runs first). Finalize prints the
// render table with the ratios again, in one place.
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
    std::map<long, double> floor_ns_per_frame; // by block size
    std::vector<RenderFigure> figures;
};

} // namespace pelorin::bench
