// An error that ends a command of the pelorin program: a one-line message
// for standard error and the exit status it maps to (2 for a usage error,
// 1 for a failure while running). Thrown by the program's logic, caught
// once per command (and once per file of a batch) and reported there.
#pragma once

#include <stdexcept>
#include <string>

namespace pelorin::cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1, // the job could not be done: unreadable file, write error, ...
    kExitUsage = 2,   // the command line itself is wrong
};

class CliError : public std::runtime_error {
  public:
    CliError(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}

    // A mistake on the command line (unknown option, bad value, ...).
    static CliError usage(const std::string& message) { return CliError(kExitUsage, message); }
    // A failure while doing the job; `message` names the file at fault.
    static CliError failure(const std::string& message) { return CliError(kExitFailure, message); }

    ExitStatus status() const { return status_; }

  private:
    ExitStatus status_;
};

} // namespace pelorin::cli
