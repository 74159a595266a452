// A one-line progress bar on standard error for long jobs. It draws only
// when enabled (standard error is a terminal and --quiet was not given) and
// only once the job has run for a second, so short jobs stay silent.
// Driven by one thread (the one that waits for the workers).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pelorin::cli {

class ProgressBar {
  public:
    // `fd` is where it draws (2 for standard error); `label` precedes the bar.
    ProgressBar(int fd, bool enabled, std::string label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Shows `done` of `total` units of work.
    void update(std::uint64_t done, std::uint64_t total);
    // Removes the bar from the terminal if it was drawn.
    void finish();

    // Whether a bar belongs on standard error: a terminal and not quiet.
    static bool wanted(bool quiet);

  private:
    int fd_;
    bool enabled_;
    bool drawn_ = false;
    std::string label_;
    std::chrono::steady_clock::time_point start_;
};

// The text of the bar: "label [#####-----]  50%", `width` cells wide; a
// total of 0 shows an empty bar.
std::string progress_line(const std::string& label, std::uint64_t done, std::uint64_t total,
                          unsigned width);

} // namespace pelorin::cli
