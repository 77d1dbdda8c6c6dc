/*
 * Folds repeated failure entries using a small table of slots. Each slot holds a key, the time of
 * the entry that opened its window, and a count of the repeats since. Offer first drains the
 * counts of every slot whose window has ended. It then matches the entry to a slot, either
 * counting it or reopening the window and writing it, or gives it a new slot, evicting and
 * draining the least recently used slot when the table is full. TakeCounts turns counts into
 * summaries sorted by first repeat. Flush drains every count and empties the table.
 */
#include "logging/repeat_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "logging/utf8_prefix.h"

namespace dalvex {
namespace {

// How much of the repeated message a summary quotes: enough to tell apart the messages that
// share a level, a context and a detail, such as "Connecting..." and "Connected to database.".
constexpr std::size_t kQuotedBytes = 80;

// Quotes only the first line of the kept start, cut without splitting a character, and adds an
// ellipsis whenever the quote is shorter than the whole message. For example, a 300-byte message
// with no newline keeps a 256-byte start and is quoted as 80 bytes, and 80 is not 300, so the
// ellipsis is added.
std::string Quote(std::string_view start, std::size_t full_size) {
  const std::string_view line = start.substr(0, start.find('\n'));
  const std::string_view quoted = Utf8Prefix(line, kQuotedBytes);
  return quoted.size() == full_size ? std::string(quoted) : fmt::format("{}…", quoted);
}

// "14:05:09.042": enough to find the entry, which is written at that time with its date.
std::string TimeOfDay(const LogStamp& stamp) {
  return fmt::format("{:02}:{:02}:{:02}.{:03}", stamp.local.tm_hour, stamp.local.tm_min,
                     stamp.local.tm_sec, stamp.milliseconds);
}

}  // namespace

template <typename Pick>
void RepeatFolder::TakeCounts(Pick pick, std::vector<RepeatSummary>& due) {
  // Pointers into slots_ stay valid here, since TakeCounts neither adds nor removes slots.
  std::vector<Slot*> taken;
  for (Slot& slot : slots_)
    if (slot.folded > 0 && pick(slot)) taken.push_back(&slot);
  // Sorting by first repeat gives the oldest-first order that Offer promises its caller.
  std::sort(taken.begin(), taken.end(),
            [](const Slot* a, const Slot* b) { return a->first_folded < b->first_folded; });
  for (Slot* slot : taken) {
    const std::string quote = Quote(slot->key.message_start, slot->key.message_size);
    // Seconds from the written entry: written at 1000 ms and first repeated at 1500 ms gives 0.5
    // s.
    const auto after = [&](std::int64_t at) {
      return static_cast<double>(at - slot->written) / 1000.0;
    };
    std::string text =
        slot->folded == 1
            ? fmt::format("The entry of {} was repeated once, {:.1f} s after it: {}",
                          slot->written_at, after(slot->first_folded), quote)
            : fmt::format(
                  "The entry of {} was repeated {} times, from {:.1f} s to {:.1f} s after "
                  "it: {}",
                  slot->written_at, slot->folded, after(slot->first_folded),
                  after(slot->last_folded), quote);
    due.push_back({slot->key.level, std::move(text), slot->key.context, slot->key.detail});
    slot->folded = 0;  // only once it is safely in `due`
  }
}

bool RepeatFolder::Offer(std::int32_t level, std::string_view message, std::string_view context,
                         std::string_view detail, std::int64_t now, const LogStamp& stamp,
                         std::vector<RepeatSummary>& due) {
  // Because this runs first, a slot matched below whose window has ended already has a count of
  // zero, so reopening its window loses nothing.
  TakeCounts([now](const Slot& slot) { return now - slot.written >= kWindowMilliseconds; }, due);
  if (level > kLeastSevereFolded) return true;
  if (context.size() + detail.size() > kLongestFoldedNames) return true;

  // Two messages count as the same when their size, hash and first kKeptMessageBytes bytes all
  // agree, so a long message is never stored whole.
  const std::size_t hash = std::hash<std::string_view>()(message);
  const std::string_view start = message.substr(0, kKeptMessageBytes);
  for (Slot& slot : slots_) {
    const Key& key = slot.key;
    if (key.level != level || key.message_size != message.size() || key.message_hash != hash ||
        key.message_start != start || key.context != context || key.detail != detail)
      continue;
    slot.last_use = ++uses_;
    // The window has ended, so this entry is written and opens a new window from now.
    if (now - slot.written >= kWindowMilliseconds) {
      slot.written = now;  // its count went out above
      slot.written_at = TimeOfDay(stamp);
      return true;
    }
    // For example, repeats 500 ms and 4700 ms after the written entry leave folded at 2,
    // first_folded at +500 and last_folded at +4700.
    if (slot.folded++ == 0) slot.first_folded = now;
    slot.last_folded = now;
    return false;
  }

  Slot fresh{Key{level, std::string(context), std::string(detail), message.size(), hash,
                 std::string(start)},
             now, TimeOfDay(stamp)};
  fresh.last_use = ++uses_;
  if (slots_.size() < kKeptKeys) {
    slots_.push_back(std::move(fresh));
  } else {
    const auto least_used =
        std::min_element(slots_.begin(), slots_.end(),
                         [](const Slot& a, const Slot& b) { return a.last_use < b.last_use; });
    // The evicted slot's count goes into due before its slot is overwritten, so its repeats are
    // still reported.
    TakeCounts([&](const Slot& slot) { return &slot == &*least_used; }, due);
    *least_used = std::move(fresh);
  }
  return true;
}

void RepeatFolder::Flush(std::vector<RepeatSummary>& due) {
  TakeCounts([](const Slot&) { return true; }, due);
  slots_.clear();
}

}  // namespace dalvex
