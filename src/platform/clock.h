// Calendar time and its broken-down forms. Local time honours TZ.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace dalvex::platform {

struct WallTime {
  std::int64_t seconds;  // since 1970-01-01 00:00:00 UTC
  int milliseconds;      // 0 to 999
};

WallTime Now();

// Current calendar time in whole seconds.
std::int64_t NowSeconds();

std::optional<std::tm> ToLocalTime(std::int64_t seconds);
std::optional<std::tm> ToUtcTime(std::int64_t seconds);

// Broken-down local time to seconds; daylight saving is left to the calendar (tm_isdst = -1).
std::optional<std::int64_t> FromLocalTime(std::tm broken_down);
std::optional<std::int64_t> FromUtcTime(std::tm broken_down);

}  // namespace dalvex::platform
