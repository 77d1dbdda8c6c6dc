// The logging interface every component writes through.
#pragma once

#include <cstdint>
#include <string_view>

namespace dalvex {

// Severity: the lower, the more severe. Entries above a logger's level are dropped.
enum LogLevel : std::int32_t {
  kLogCritical = 0,
  kLogError = 1,
  kLogWarning = 2,
  kLogInformation = 3,
  kLogDebug = 4,
};

// "Critical", "Error", "Warning", "Information", "Debug"; any other value is "Critical".
std::string_view LogLevelName(std::int32_t level);

class ILogger {
 public:
  virtual ~ILogger() = default;

  // `context` names the operation as "Class::Operation"; `detail` adds identification such as
  // a node name. Each text may be empty. Never throws for I/O trouble: an entry that cannot
  // be written is dropped.
  virtual void Log(std::int32_t level, std::string_view message, std::string_view context,
                   std::string_view detail) = 0;
};

}  // namespace dalvex
