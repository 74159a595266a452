// `pelorin live`: the effect as a JACK client, with the editor of
// `pelorin editor` in the same process, the transport's tempo and NSM
// session management. The main thread parses the options, runs the editor,
// the session manager's messages and the status line; the JACK process
// callback renders (LiveClient, LiveEngine).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pelorin::live {

extern const char* const kLiveHelp;

// arguments[0] is "live". Returns the exit status: 0 after SIGINT, SIGTERM
// or the editor's window closed, 1 when the server went away or something
// failed (said on `err`), 2 for a usage error.
int command_live(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace pelorin::live
