// The pelorin program: runs audio files through the Pelorin effect, lists
// its parameters and presets, saves presets and renders the demo.
#include "hosts/cli/CommandLine.h"
#include "hosts/cli/TemporaryOutputFile.h"

#include <iostream>

int main(int argc, char** argv) {
    pelorin::cli::remove_temporary_files_on_signals();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int status = pelorin::cli::run_command_line(arguments, std::cout, std::cerr);
    std::cout.flush();
    return std::cout.good() ? status : 1;
}
