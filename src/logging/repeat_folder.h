// Folding repeated log entries into a count, so that a flood of one failure cannot push its
// cause out of the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dalvex {

// An entry a logger writes in place of the entries it folded.
struct RepeatSummary {
  std::int32_t level;
  std::string message;  // "The last message was repeated 3 times in 4.2 s: Connecting..."
  std::string context;
  std::string detail;
};

// Decides which entries of one logger to write and which to count. An entry equal to one written
// less than kWindowMilliseconds before (same level, message, context and detail) is counted, not
// written. Each count comes back once as a summary with the key's level, context and detail:
// from the first Offer after its window has ended (whichever key that offers), when its key
// makes room for a newer one in the table of kKeptKeys, and from Flush.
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

  // Whether to write the entry offered at `now` (milliseconds on a clock that never goes back).
  // The summaries that are due are appended to `due`, oldest first, to be written before it.
  bool Offer(std::int32_t level, std::string_view message, std::string_view context,
             std::string_view detail, std::int64_t now, std::vector<RepeatSummary>& due);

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
    std::int64_t written;  // when the entry that opened the window was written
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
