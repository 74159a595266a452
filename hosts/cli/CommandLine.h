// The pelorin program's command line: parses the arguments, runs the
// command and reports errors as one line on `err` ("pelorin: ..."). The
// program's main() is a thin wrapper around run_command_line so that tests
// can run every command in-process. Runs on the calling (main) thread,
// which starts worker threads for batches and the demo.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pelorin::cli {

// `arguments` excludes the program name. Returns the exit status: 0 on
// success, 2 for a usage error, 1 for a failure.
int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err);

// The release, "1.4.0": the project's version, as the LV2 bundle states it.
std::string version_string();

} // namespace pelorin::cli
