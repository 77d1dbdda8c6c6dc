// Running another program from a test, and collecting what it writes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dalvex::testing {

struct ProgramResult {
  int exit_code = -1;  // -1 when it ran out of time, 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

// Runs argv[0] (searched on PATH when it has no "/") with this process's environment changed
// by `environment` (a value sets a variable, nothing removes it), killing it when it runs past
// `timeout`.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10),
                         const std::map<std::string, std::optional<std::string>>& environment = {});

// The path of `name` on PATH, and whether there is one.
std::optional<std::string> FindProgram(std::string_view name);
bool ProgramOnPath(std::string_view name);

// Waits for the child `pid`; its exit code, or 128 + the signal that ended it.
int WaitForExit(pid_t pid);
// Milliseconds left until `deadline`, 0 when it has passed: a timeout for poll.
int RemainingMilliseconds(std::chrono::steady_clock::time_point deadline);

// `texts` as a null-terminated array for exec, pointing into `texts`.
std::vector<char*> Pointers(std::vector<std::string>& texts);

}  // namespace dalvex::testing
