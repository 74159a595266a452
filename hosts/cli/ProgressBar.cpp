/*
 * Draws a progress bar on a single terminal line by returning to the line's start and writing over
 * it. An update in the first second draws nothing; the first one that draws sets drawn_. That flag
 * tells finish, which the destructor also calls, whether there is a bar to erase.
 */
#include "hosts/cli/ProgressBar.h"

#include <unistd.h>

namespace pelorin::cli {
namespace {

void write_all(int fd, const std::string& text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        ssize_t written = ::write(fd, text.data() + offset, text.size() - offset);
        if (written <= 0)
            return; // a progress bar is not worth an error
        offset += static_cast<std::size_t>(written);
    }
}

} // namespace

std::string progress_line(const std::string& label, std::uint64_t done, std::uint64_t total,
                          unsigned width) {
    // Keeps filled within width and percent within 100, since the unsigned subtractions below
    // would wrap otherwise. 50 of 200 at width 40 gives 10 filled cells and " 25%".
    if (done > total)
        done = total;
    std::uint64_t filled = total == 0 ? 0 : done * width / total;
    std::uint64_t percent = total == 0 ? 0 : done * 100 / total;
    std::string line = label + " [";
    line.append(filled, '#');
    line.append(width - filled, '-');
    line += "] ";
    std::string number = std::to_string(percent);
    line.append(3 - number.size(), ' ');
    line += number + "%";
    return line;
}

ProgressBar::ProgressBar(int fd, bool enabled, std::string label)
    : fd_(fd), enabled_(enabled), label_(std::move(label)),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    finish();
}

bool ProgressBar::wanted(bool quiet) {
    return !quiet && ::isatty(2) == 1;
}

void ProgressBar::update(std::uint64_t done, std::uint64_t total) {
    if (!enabled_)
        return;
    if (!drawn_ && std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1))
        return;
    write_all(fd_, "\r" + progress_line(label_, done, total, 40));
    drawn_ = true;
}

void ProgressBar::finish() {
    if (!drawn_)
        return;
    // Clear the line so that what follows starts on a clean one.
    write_all(fd_, "\r\033[K");
    // Lets a second call, such as the destructor's, do nothing.
    drawn_ = false;
}

} // namespace pelorin::cli
