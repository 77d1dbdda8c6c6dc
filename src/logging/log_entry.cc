#include "logging/log_entry.h"

#include <fmt/format.h>

#include <cstdlib>

#include "logging/ilogger.h"
#include "platform/clock.h"
#include "platform/thread_id.h"

namespace dalvex {

std::string_view LogLevelName(std::int32_t level) {
  switch (level) {
    case kLogError:
      return "Error";
    case kLogWarning:
      return "Warning";
    case kLogInformation:
      return "Information";
    case kLogDebug:
      return "Debug";
    default:
      return "Critical";
  }
}

LogStamp StampAt(std::int64_t seconds, int milliseconds, std::uint64_t thread_id) {
  LogStamp stamp{};
  stamp.milliseconds = milliseconds;
  stamp.thread_id = thread_id;
  if (auto local = platform::ToLocalTime(seconds)) {
    stamp.local = *local;
    // The local wall clock read as if it were UTC, minus the true instant, is the offset.
    if (auto as_utc = platform::FromUtcTime(*local)) stamp.utc_offset_seconds = *as_utc - seconds;
  }
  return stamp;
}

LogStamp StampNow() {
  const platform::WallTime now = platform::Now();
  return StampAt(now.seconds, now.milliseconds, platform::CurrentThreadId());
}

std::string FormatLogEntry(const LogStamp& stamp, std::int32_t level, std::string_view message,
                           std::string_view context, std::string_view detail) {
  const std::int64_t offset_minutes = stamp.utc_offset_seconds / 60;  // truncates toward zero
  const std::int64_t magnitude = std::llabs(offset_minutes);
  std::string entry;
  entry.reserve(message.size() + context.size() + detail.size() + 100);
  fmt::format_to(std::back_inserter(entry), "[{}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}{}{:02}:{:02}]",
                 stamp.local.tm_year + 1900, stamp.local.tm_mon + 1, stamp.local.tm_mday,
                 stamp.local.tm_hour, stamp.local.tm_min, stamp.local.tm_sec, stamp.milliseconds,
                 offset_minutes < 0 ? "-" : "+", magnitude / 60, magnitude % 60);
  fmt::format_to(std::back_inserter(entry), " [TID:{}] [{}]", stamp.thread_id, LogLevelName(level));
  if (!context.empty()) fmt::format_to(std::back_inserter(entry), " [{}]", context);
  if (!detail.empty()) fmt::format_to(std::back_inserter(entry), " [{}]", detail);
  fmt::format_to(std::back_inserter(entry), "\n{}\n\n", message);
  return entry;
}

}  // namespace dalvex
