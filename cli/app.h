// orsel-cli as a function of its arguments and output streams.
#pragma once

#include <ostream>

namespace orsel_cli {

// Parses the command line, runs the command and returns the exit status (errors.h).
int RunOrselCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace orsel_cli
