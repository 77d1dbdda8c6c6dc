/*
 * Thin wrappers over the C and POSIX time calls that give seconds as std::int64_t and return
 * nothing where the C call reports failure.
 */
#include "platform/clock.h"

#include <cerrno>

namespace dalvex::platform {

WallTime Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The nanoseconds are truncated, not rounded: 999999999 ns gives 999 ms.
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<int>(now.tv_nsec / 1000000)};
}

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::optional<std::tm> ToLocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm result{};
  // The reentrant form fills the caller's tm instead of a shared static buffer.
  if (::localtime_r(&t, &result) == nullptr) return std::nullopt;
  return result;
}

std::optional<std::tm> ToUtcTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm result{};
  if (::gmtime_r(&t, &result) == nullptr) return std::nullopt;
  return result;
}

std::optional<std::int64_t> FromLocalTime(std::tm broken_down) {
  broken_down.tm_isdst = -1;
  // mktime answers -1 both for failure and for 1969-12-31 23:59:59; errno tells them apart.
  errno = 0;
  const std::time_t t = std::mktime(&broken_down);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> FromUtcTime(std::tm broken_down) {
  // errno is cleared so that a -1 result can be told apart from a real failure, as with mktime
  // above.
  errno = 0;
  const std::time_t t = ::timegm(&broken_down);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

}  // namespace dalvex::platform
