/*
 * Formats seconds since 1970 with a strftime pattern, in local time or in UTC, through one helper
 * that gives an empty string when the time cannot be broken down or the text is too long.
 */
#include "database/time_format.h"

#include <ctime>
#include <optional>

#include "platform/clock.h"

namespace dalvex {
namespace {

constexpr std::size_t kMaxFormattedLength = 126;

std::string Format(const std::optional<std::tm>& broken_down, const char* pattern) {
  if (!broken_down) return {};
  char buffer[kMaxFormattedLength + 1];
  // strftime returns 0 when the text and its NUL do not fit 127 bytes, so an overlong result comes
  // out empty.
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &*broken_down);
  return std::string(buffer, length);
}

}  // namespace

std::string FormatLocalTime(std::int64_t seconds, const char* pattern) {
  if (seconds < 0 || pattern == nullptr) return {};
  return Format(platform::ToLocalTime(seconds), pattern);
}

std::string FormatUtcTime(std::int64_t seconds, const char* pattern) {
  if (seconds < 0 || pattern == nullptr) return {};
  return Format(platform::ToUtcTime(seconds), pattern);
}

}  // namespace dalvex
