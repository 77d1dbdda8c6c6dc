// Runs orsel-cli and the other programs of the tests as child processes.
#pragma once

#include <chrono>

#include "support/run_program.h"

namespace orsel_cli::testing {

using ProcessResult = dalvex::testing::ProgramResult;

// As dalvex::testing::RunProgram, with time enough for any command of the tests: one that
// hangs is killed and reported with exit code -1.
inline ProcessResult RunProcess(
    const std::vector<std::string>& argv,
    const std::map<std::string, std::optional<std::string>>& environment = {}) {
  return dalvex::testing::RunProgram(argv, std::chrono::minutes(2), environment);
}

}  // namespace orsel_cli::testing
