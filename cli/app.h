// orsel-cli as a function of its arguments and output streams.
#pragma once

#include <ostream>

namespace orsel_cli {

// Parses the command line, runs the command and returns the exit status (errors.h).
// `out_is_terminal` says that `out` reaches a terminal, where CSV shows control characters
// escaped.
int RunOrselCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                bool out_is_terminal = false);

}  // namespace orsel_cli
