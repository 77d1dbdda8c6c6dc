// Folding repeated failures into a count, so that a flood of one failure cannot push its cause
// out of the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logging/ilogger.h"
#include "logging/log_entry.h"

namespace dalvex {

// An entry a logger writes in place of the entries it folded.
struct RepeatSummary {
  std::int32_t level;
  // "The entry of 14:05:09.042 was repeated 3 times, from 0.5 s to 4.7 s after it: boom"
  std::string message;
  std::string context;
  std::string detail;
};

// Decides which entries of one logger to write and which to count. Only failures are folded
// (levels up to kLogWarning): a flood is a failure, while Debug and Information entries, each
// statement sent among them, are what an administrator reads one by one and in order. A failure
// equal to one written less than kWindowMilliseconds before (same level, message, context and
// detail) is counted, not written. Each count comes back once as a summary with the key's level,
// context and detail, naming the time of the entry that was repeated, since other entries may
// stand between the two: from the first Offer after its window has ended (whichever entry that
// offers), when its key makes room for a newer one in the table of kKeptKeys, and from Flush.
//
// Memory stays bounded: the table keeps a message of more than kKeptMessageBytes as its length,
// its hash and its beginning, and entries whose context and detail together are longer than
// kLongestFoldedNames are never folded. Not thread-safe.
class RepeatFolder {
 public:
  static constexpr std::int64_t kWindowMilliseconds = 10000;
  static constexpr std::size_t kKeptKeys = 32;
  static constexpr std::size_t kKeptMessageBytes = 256;
  static constexpr std::size_t kLongestFoldedNames = 1024;
  static constexpr std::int32_t kLeastSevereFolded = kLogWarning;

  // Whether to write the entry offered at `now` (milliseconds on a clock that never goes back),
  // whose stamp, if written, is `stamp`. The summaries that are due are appended to `due`,
  // oldest first, to be written before it.
  bool Offer(std::int32_t level, std::string_view message, std::string_view context,
             std::string_view detail, std::int64_t now, const LogStamp& stamp,
             std::vector<RepeatSummary>& due);

  // Appends the summaries of all counts not yet written to `due` and forgets every key.
  void Flush(std::vector<RepeatSummary>& due);

 private:
  struct Key {
    std::int32_t level;
    std::string context;
    std::string detail;
    std::size_t message_size;
    std::size_t message_hash;
    std::string message_start;  // the first kKeptMessageBytes bytes, or all of a short message
  };
  struct Slot {
    Key key;
    std::int64_t written;    // when the entry that opened the window was written
    std::string written_at;  // its local time of day, "14:05:09.042"
    std::int64_t folded = 0;
    std::int64_t first_folded = 0;
    std::int64_t last_folded = 0;
    std::uint64_t last_use = 0;
  };

  // Moves the counts of the slots that `pick` selects, oldest first, into `due`.
  template <typename Pick>
  void TakeCounts(Pick pick, std::vector<RepeatSummary>& due);

  std::vector<Slot> slots_;  // at most kKeptKeys, in no order
  std::uint64_t uses_ = 0;
};

}  // namespace dalvex
