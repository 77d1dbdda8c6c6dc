// Runs a program as a child process and collects what it writes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orsel_cli::testing {

struct ProcessResult {
  int exit_code = -1;  // 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

// Runs argv[0] (searched on PATH when it has no "/") with this process's environment, changed
// by `environment`: a value sets a variable, nothing removes it.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& environment = {});

}  // namespace orsel_cli::testing
