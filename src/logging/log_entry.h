// The text of one log entry.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace dalvex {

struct LogStamp {
  std::tm local;                    // local broken-down time of the entry
  int milliseconds;                 // 0 to 999
  std::int64_t utc_offset_seconds;  // east of Greenwich positive
  std::uint64_t thread_id;
};

// The stamp of an entry made at `seconds` and `milliseconds` by thread `thread_id`.
LogStamp StampAt(std::int64_t seconds, int milliseconds, std::uint64_t thread_id);

// The stamp of an entry written now by the calling thread.
LogStamp StampNow();

// "[2024-10-03 14:05:09.042+02:00] [TID:5124] [Debug] [context] [detail]\nmessage\n\n",
// leaving out the context and detail brackets when they are empty.
std::string FormatLogEntry(const LogStamp& stamp, std::int32_t level, std::string_view message,
                           std::string_view context, std::string_view detail);

}  // namespace dalvex
