// The pelorin program: runs audio files through the Pelorin effect, lists
// its parameters and presets, saves presets and renders the demo; `live`
// runs it as a JACK client (hosts/live).
#include "hosts/cli/CliError.h"
#include "hosts/cli/CommandLine.h"
#include "hosts/cli/TemporaryOutputFile.h"
#include "hosts/live/LiveCommand.h"

#include <iostream>

namespace {

// `pelorin live` and `pelorin help live`, which the command line's own table
// does not hold (the live host depends on it, not it on the live host).
bool run_live(const std::vector<std::string>& arguments, int* status) {
    if (arguments.empty())
        return false;
    if (arguments[0] == "help" && arguments.size() >= 2 && arguments[1] == "live") {
        std::cout << pelorin::live::kLiveHelp;
        *status = 0;
        return true;
    }
    if (arguments[0] != "live")
        return false;
    try {
        *status = pelorin::live::command_live(arguments, std::cout, std::cerr);
    } catch (const pelorin::cli::CliError& error) {
        std::cerr << "pelorin: " << error.what() << "\n";
        *status = error.status();
    } catch (const std::exception& error) {
        std::cerr << "pelorin: " << error.what() << "\n";
        *status = 1;
    }
    return true;
}

// The program's name as it was started ("pelorin-live" for the link that
// session managers start, since they start programs without arguments).
std::string program_name(const char* argv0) {
    const std::string path = argv0 != nullptr ? argv0 : "";
    return path.substr(path.rfind('/') + 1);
}

} // namespace

int main(int argc, char** argv) {
    pelorin::cli::remove_temporary_files_on_signals();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (program_name(argc > 0 ? argv[0] : nullptr) == "pelorin-live")
        arguments.insert(arguments.begin(), "live");
    int status = 0;
    if (!run_live(arguments, &status))
        status = pelorin::cli::run_command_line(arguments, std::cout, std::cerr);
    std::cout.flush();
    return std::cout.good() ? status : 1;
}
