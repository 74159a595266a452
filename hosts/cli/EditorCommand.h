// `pelorin editor`: opens the engine in-process, reads its Cocoa view
// property, loads the editor bundle it names, asks the factory for the view
// and shows it in a top-level window (or writes a picture, or prints the
// layout), exactly the path a host takes. Main thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pelorin::cli {

extern const char* const kEditorHelp;

// arguments[0] is "editor". Returns the exit status; throws CliError for
// usage mistakes and failures.
int command_editor(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace pelorin::cli
