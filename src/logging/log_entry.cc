/*
 * Builds the text of one log entry: a bracketed stamp of local time, milliseconds, UTC offset,
 * thread and level name, optional context and detail brackets, then the message, cut to a byte
 * budget when it would not fit. StampNow reads the wall clock and thread id and passes them to
 * StampAt, which also derives the offset. FormatLogEntry takes such a stamp and a size that
 * callers can get from EntrySizeLimit.
 */
#include "logging/log_entry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "logging/ilogger.h"
#include "logging/utf8_prefix.h"
#include "platform/clock.h"
#include "platform/thread_id.h"

namespace dalvex {
namespace {

// Filled with the count of message bytes dropped, so its length grows with that count's digits.
constexpr fmt::format_string<std::size_t> kCutNote = "… [cut: {} more bytes]";

}  // namespace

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
  // Value-initialized, so when the local conversion fails the time fields stay zero and the offset
  // stays 0.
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

std::size_t EntrySizeLimit(std::int64_t size_limit) {
  // Raises every smaller limit, zero and negative ones included, to 4096: a limit of 100 gives
  // 4096, while 10000 stays 10000.
  return static_cast<std::size_t>(std::max(size_limit, kSmallestEntryLimit));
}

std::string FormatLogEntry(const LogStamp& stamp, std::int32_t level, std::string_view message,
                           std::string_view context, std::string_view detail,
                           std::size_t max_size) {
  const std::int64_t offset_minutes = stamp.utc_offset_seconds / 60;  // truncates toward zero
  // An offset of -12600 seconds gives -210 minutes and magnitude 210, printed as "-03:30".
  const std::int64_t magnitude = std::llabs(offset_minutes);
  std::string entry;
  entry.reserve(std::min(message.size(), max_size) + context.size() + detail.size() + 100);
  fmt::format_to(std::back_inserter(entry), "[{}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}{}{:02}:{:02}]",
                 stamp.local.tm_year + 1900, stamp.local.tm_mon + 1, stamp.local.tm_mday,
                 stamp.local.tm_hour, stamp.local.tm_min, stamp.local.tm_sec, stamp.milliseconds,
                 offset_minutes < 0 ? "-" : "+", magnitude / 60, magnitude % 60);
  fmt::format_to(std::back_inserter(entry), " [TID:{}] [{}]", stamp.thread_id, LogLevelName(level));
  if (!context.empty()) fmt::format_to(std::back_inserter(entry), " [{}]", context);
  if (!detail.empty()) fmt::format_to(std::back_inserter(entry), " [{}]", detail);
  entry += '\n';
  const std::size_t fixed = entry.size() + 2;  // and the empty line that ends the entry
  if (fixed + message.size() <= max_size) {
    entry += message;
  } else {
    // The note is sized for the longest count it can hold, so that the entry never outgrows
    // `max_size` (unless the first line alone does).
    const std::size_t note_room = fmt::formatted_size(kCutNote, message.size());
    // With max_size 4096, a 5000-byte message and a 90-byte first line, fixed is 92 and the prefix
    // keeps at most 4096 - 92 - note_room bytes; when nothing is left, only the note follows the
    // first line.
    const std::string_view kept =
        Utf8Prefix(message, max_size > fixed + note_room ? max_size - fixed - note_room : 0);
    entry += kept;
    fmt::format_to(std::back_inserter(entry), kCutNote, message.size() - kept.size());
  }
  entry += "\n\n";
  return entry;
}

}  // namespace dalvex
