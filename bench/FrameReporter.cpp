/*
 * Turns finished runs into costs per frame and closes with a table that sets each render against
 * the floor. ReportRuns takes the runs in batches, adds the figure to a copy, keeps floor times
 * and render figures in the two members, then hands the copy to the console reporter. Finalize
 * reads those members, so it must come after the last batch; with no render figure stored it adds
 * nothing.
 */
#include "bench/FrameReporter.h"

#include <cstdio>

namespace pelorin::bench {

namespace {

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// A missing counter reads as 0, which callers take as absent: no frames skips the run, no x_floor
// leaves the verdict blank.
double counter(const benchmark::BenchmarkReporter::Run& run, const char* name) {
    const auto it = run.counters.find(name);
    return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
}

} // namespace

void FrameReporter::ReportRuns(const std::vector<Run>& runs) {
    std::vector<Run> annotated = runs;
    for (Run& run : annotated) {
        if (run.error_occurred)
            continue;
        // With repetitions, only the median speaks for the configuration.
        const bool usable = run.run_type == Run::RT_Iteration ? run.repetitions <= 1
                                                              : run.aggregate_name == "median";
        const double frames = counter(run, "frames");
        if (frames <= 0.0)
            continue;
        // Render runs measure themselves (paired with the floor); others by CPU time.
        const bool measured = run.counters.count("ns_per_frame") != 0;
        // The adjusted time is per iteration in the run's own unit; the multiplier (units per
        // second) brings it to seconds. 25.6 us over 512 frames gives 25.6 * 1e9 / 1e6 / 512 = 50
        // ns.
        const double ns = measured ? counter(run, "ns_per_frame")
                                   : run.GetAdjustedCPUTime() * 1e9 /
                                         benchmark::GetTimeUnitMultiplier(run.time_unit) / frames;
        // Set before the usable test, so single repetitions show the figure on the console though
        // they stay out of the table.
        if (!measured)
            run.counters["ns_per_frame"] = benchmark::Counter(ns);
        if (!usable)
            continue;
        const std::string name = run.benchmark_name();
        const long block = static_cast<long>(frames);
        if (starts_with(name, "floor/")) {
            floor_ns_per_frame[block] = ns;
        } else if (starts_with(name, "render/")) {
            figures.push_back({name, ns, counter(run, "channels"), counter(run, "x_floor"),
                               counter(run, "every_sine") > 0.0});
        }
    }
    ConsoleReporter::ReportRuns(annotated);
}

void FrameReporter::Finalize() {
    ConsoleReporter::Finalize();
    if (figures.empty())
        return;
    std::FILE* out = stdout;
    std::fprintf(out, "\nRender per frame against the floor (5 glibc sin per frame, timed in\n"
                      "turns with each render block)\n");
    for (const auto& [block, ns] : floor_ns_per_frame)
        std::fprintf(out, "  floor alone, block %ld: %.2f ns per frame\n", block, ns);
    std::fprintf(out, "%-52s %12s %14s %9s %s\n", "configuration", "ns/frame", "ns/frame/chan",
                 "x floor", "");
    int met = 0, missed = 0;
    for (const RenderFigure& f : figures) {
        const char* verdict = "";
        if (f.every_sine && f.ratio > 0.0) {
            // Stereo at most 0.75, mono at most 0.65 x the floor.
            const bool stereo = f.channels > 1.0;
            // The limit depends on the channel count: a ratio of 0.70 meets the target in stereo
            // and misses it in mono.
            const bool ok = f.ratio <= (stereo ? 0.75 : 0.65);
            verdict = ok ? (stereo ? "target met (<= 0.75)" : "target met (<= 0.65)")
                         : (stereo ? "target missed (> 0.75)" : "target missed (> 0.65)");
            ++(ok ? met : missed);
        }
        std::fprintf(out, "%-52s %12.2f %14.2f %9.3f %s\n", f.name.c_str(), f.ns_per_frame,
                     f.channels > 0.0 ? f.ns_per_frame / f.channels : f.ns_per_frame, f.ratio,
                     verdict);
    }
    if (met + missed > 0)
        std::fprintf(out,
                     "Configurations with every sine needed: %d within target (stereo 0.75, mono "
                     "0.65 x floor), %d above\n",
                     met, missed);
    std::fflush(out);
}

} // namespace pelorin::bench
