// How a command ends early. Each kind has its own exit status, so scripts can tell a mistake
// on the command line from a data source that did not do what was asked.
#pragma once

#include <stdexcept>
#include <string>

namespace orsel_cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a call failed, a name is unknown, a check failed
inline constexpr int kExitUsage = 2;    // the command line is wrong; nothing was called

// A wrong argument, found before the plug-in is asked anything.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Something the data source or the plug-in could not do.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orsel_cli
