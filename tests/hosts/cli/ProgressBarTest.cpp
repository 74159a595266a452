// The progress bar's text, and that it stays silent when not wanted.
#include "hosts/cli/ProgressBar.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace pelorin::cli {
namespace {

TEST(ProgressLine, FillsInProportion) {
    struct Case {
        std::uint64_t done, total;
        unsigned width;
        const char* expected;
    };
    const Case cases[] = {
        {0, 100, 10, "job [----------]   0%"},   {50, 100, 10, "job [#####-----]  50%"},
        {99, 100, 10, "job [#########-]  99%"},  {100, 100, 10, "job [##########] 100%"},
        {150, 100, 10, "job [##########] 100%"},                               // never past the end
        {1, 3, 6, "job [##----]  33%"},          {5, 0, 4, "job [----]   0%"}, // nothing known yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_line("job", c.done, c.total, c.width), c.expected);
}

TEST(ProgressBar, DisabledBarWritesNothing) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        ProgressBar bar(fds[1], false, "job");
        bar.update(1, 2);
        bar.finish();
    }
    ::close(fds[1]);
    char byte;
    EXPECT_EQ(::read(fds[0], &byte, 1), 0);
    ::close(fds[0]);
}

} // namespace
} // namespace pelorin::cli
