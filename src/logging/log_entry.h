// The text of one log entry.
#pragma once

#include <cstdint>
#include <ctime>
#include <limits>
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

// However small a log's size limit, an entry may take this many bytes.
constexpr std::int64_t kSmallestEntryLimit = 4096;

// The most bytes one entry of a log with the size limit `size_limit` may take.
std::size_t EntrySizeLimit(std::int64_t size_limit);

// "[2024-10-03 14:05:09.042+02:00] [TID:5124] [Debug] [context] [detail]\nmessage\n\n",
// leaving out the context and detail brackets when they are empty. When the entry would take
// more than `max_size` bytes, the message is cut at a character boundary and ends in
// "… [cut: N more bytes]" instead; the first line always stays whole.
std::string FormatLogEntry(const LogStamp& stamp, std::int32_t level, std::string_view message,
                           std::string_view context, std::string_view detail,
                           std::size_t max_size = std::numeric_limits<std::size_t>::max());

}  // namespace dalvex
