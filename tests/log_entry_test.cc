/*
 * Checks the layout of a log entry: a head line with the local time, milliseconds and UTC offset,
 * the thread id, the level name and the optional context and detail in brackets, then the message
 * and an empty line. StampAt builds a stamp from seconds, milliseconds and thread id in the zone
 * that ScopedEnv puts in TZ for its scope. FormatLogEntry can cut a long message to a byte limit,
 * keeping whole characters and ending with a note of how many bytes were left out; ReadCut takes
 * such an entry apart so that the tests can check both halves.
 */
#include "logging/log_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "logging/ilogger.h"
#include "support/temp_folder.h"

namespace dalvex {
namespace {

using testing::ScopedEnv;

struct ZoneCase {
  const char* zone;
  std::int64_t seconds;  // the instant of the entry
  const char* first_line;
};

// 1727964309 is 2024-10-03 14:05:09 UTC; 1709272800 is 2024-03-01 06:00:00 UTC.
const ZoneCase kZoneCases[] = {
    {"UTC", 1727964309, "[2024-10-03 14:05:09.042+00:00] [TID:5124] [Debug]"},
    {"Europe/Berlin", 1727964309, "[2024-10-03 16:05:09.042+02:00] [TID:5124] [Debug]"},
    // Newfoundland: minus three and a half hours in winter, two and a half in summer.
    {"America/St_Johns", 1709272800, "[2024-03-01 02:30:00.042-03:30] [TID:5124] [Debug]"},
    {"America/St_Johns", 1727964309, "[2024-10-03 11:35:09.042-02:30] [TID:5124] [Debug]"},
    {"Asia/Kathmandu", 1709272800, "[2024-03-01 11:45:00.042+05:45] [TID:5124] [Debug]"},
    {"America/Los_Angeles", 1709272800, "[2024-02-29 22:00:00.042-08:00] [TID:5124] [Debug]"},
    // Before 1970 the offset and the year still come out right.
    {"UTC", 0, "[1970-01-01 00:00:00.042+00:00] [TID:5124] [Debug]"},
};

// The milliseconds 42 show as .042 and the offset as hours and minutes: at 1709272800 (06:00 UTC),
// St. John's at minus 3:30 shows 02:30 and Kathmandu at plus 5:45 shows 11:45.
TEST(LogEntryTest, LayoutMatchesToTheByteInEachZone) {
  for (const ZoneCase& c : kZoneCases) {
    ScopedEnv tz("TZ", c.zone);
    const LogStamp stamp = StampAt(c.seconds, 42, 5124);
    EXPECT_EQ(FormatLogEntry(stamp, kLogDebug, "message", "", ""),
              std::string(c.first_line) + "\nmessage\n\n")
        << c.zone << " " << c.seconds;
  }
}

// An empty context or detail drops its bracket, but an empty message still keeps its line, which
// leaves three newlines at the end.
TEST(LogEntryTest, ContextAndDetailInBracketsOnlyWhenPresent) {
  ScopedEnv tz("TZ", "UTC");
  const LogStamp stamp = StampAt(1727964309, 7, 1);
  const std::string head = "[2024-10-03 14:05:09.007+00:00] [TID:1] [Error]";
  EXPECT_EQ(FormatLogEntry(stamp, kLogError, "m", "A::B", "Tank1"),
            head + " [A::B] [Tank1]\nm\n\n");
  EXPECT_EQ(FormatLogEntry(stamp, kLogError, "m", "A::B", ""), head + " [A::B]\nm\n\n");
  EXPECT_EQ(FormatLogEntry(stamp, kLogError, "m", "", "Tank1"), head + " [Tank1]\nm\n\n");
  EXPECT_EQ(FormatLogEntry(stamp, kLogError, "", "", ""), head + "\n\n\n");
}

// Levels 0 to 4 have their own names; any other value, above or below, is named Critical.
TEST(LogEntryTest, LevelNames) {
  const std::pair<std::int32_t, std::string_view> cases[] = {
      {0, "Critical"}, {1, "Error"},    {2, "Warning"},  {3, "Information"},
      {4, "Debug"},    {5, "Critical"}, {-1, "Critical"}};
  for (const auto& [level, name] : cases) EXPECT_EQ(LogLevelName(level), name) << level;
}

// Kathmandu has one fixed offset of 5 h 45 min, 20700 s, so the test holds on any day it runs.
TEST(LogEntryTest, StampNowIsTheCallingThreadAndTheCurrentOffset) {
  ScopedEnv tz("TZ", "Asia/Kathmandu");
  const LogStamp stamp = StampNow();
  EXPECT_EQ(stamp.utc_offset_seconds, 5 * 3600 + 45 * 60);
  EXPECT_GT(stamp.thread_id, 0u);
  EXPECT_GE(stamp.milliseconds, 0);
  EXPECT_LT(stamp.milliseconds, 1000);
}

// The message part of an entry that was cut: what was kept, and the count in the note.
struct CutEntry {
  std::string kept;
  std::size_t more = 0;
};

// find gives npos when there is no newline, and npos plus one wraps to 0, so message being 0 means
// no message line; the count is the text between the note's opening and its fixed ending.
std::optional<CutEntry> ReadCut(const std::string& entry) {
  const std::string_view text = entry;
  const std::size_t message = text.find('\n') + 1;
  const std::size_t note = text.rfind("… [cut: ");
  const std::string_view end = " more bytes]\n\n";
  if (message == 0 || note == std::string_view::npos || note < message || !text.ends_with(end))
    return std::nullopt;
  const std::size_t number = note + std::string_view("… [cut: ").size();
  return CutEntry{std::string(text.substr(message, note - message)),
                  std::stoul(std::string(text.substr(number, text.size() - end.size() - number)))};
}

TEST(LogEntryTest, LongMessageIsCutToTheLimitWithANote) {
  ScopedEnv tz("TZ", "UTC");
  const LogStamp stamp = StampAt(1727964309, 7, 1);
  const std::string head = "[2024-10-03 14:05:09.007+00:00] [TID:1] [Error] [A::B]\n";
  // The two bytes are the newline after the message and the empty line that closes the entry.
  const std::size_t fits = 5000 - head.size() - 2;  // the longest message a 5000-byte entry holds
  EXPECT_EQ(FormatLogEntry(stamp, kLogError, std::string(fits, 'm'), "A::B", "", 5000).size(),
            5000u);

  struct Case {
    const char* name;
    std::string message;
    std::size_t max_size;
  };
  // 4000 one-byte characters, then 1200 bytes of euro signs, so the cut lands among the euro
  // signs.
  const std::string euros = std::string(4000, 'a') + [] {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "€";  // three bytes each
    return text;
  }();
  const Case cases[] = {
      {"one byte too long", std::string(fits + 1, 'm'), 5000},
      {"a 50 MB value", std::string(50 << 20, 'v'), 1 << 20},
      // Each limit puts the cut at another byte of a three-byte character.
      {"cut before a character", euros, 4100},
      {"cut after its first byte", euros, 4101},
      {"cut after its second byte", euros, 4102},
  };
  for (const Case& c : cases) {
    const std::string entry = FormatLogEntry(stamp, kLogError, c.message, "A::B", "", c.max_size);
    EXPECT_LE(entry.size(), c.max_size) << c.name;
    // The cut may fall short of the limit by at most 10 bytes.
    EXPECT_GE(entry.size(), c.max_size - 10) << c.name << ": cut far more than needed";
    EXPECT_EQ(entry.substr(0, head.size()), head) << c.name;
    const std::optional<CutEntry> cut = ReadCut(entry);
    ASSERT_TRUE(cut) << c.name << ": no note at the end";
    EXPECT_EQ(c.message.compare(0, cut->kept.size(), cut->kept), 0) << c.name;
    // Nothing is lost: the bytes kept plus the count in the note give back the whole message.
    EXPECT_EQ(cut->kept.size() + cut->more, c.message.size()) << c.name;
    // Whole characters only: after the 'a's, a multiple of the three bytes of a euro sign.
    if (c.message == euros) {
      EXPECT_EQ((cut->kept.size() - 4000) % 3, 0u) << c.name;
    }
  }
}

// The 5000-byte detail makes the head line alone longer than 4096 bytes: the head is never cut,
// and all 7 bytes of "message" go into the note.
TEST(LogEntryTest, FirstLineStaysWholeWhenItAloneIsLongerThanTheLimit) {
  ScopedEnv tz("TZ", "UTC");
  const LogStamp stamp = StampAt(1727964309, 7, 1);
  const std::string detail(5000, 'd');
  const std::string entry = FormatLogEntry(stamp, kLogError, "message", "A::B", detail, 4096);
  const std::optional<CutEntry> cut = ReadCut(entry);
  ASSERT_TRUE(cut) << entry.substr(0, 200);
  EXPECT_EQ(cut->kept, "");
  EXPECT_EQ(cut->more, 7u);
  EXPECT_NE(entry.find(" [A::B] [" + detail + "]\n"), std::string::npos);
}

// Any limit below 4096, zero and negative ones included, becomes 4096; a larger one, such as 1 <<
// 20 = 1048576, stays as asked.
TEST(LogEntryTest, SmallestEntryLimit) {
  for (const std::int64_t limit : {-1LL, 0LL, 100LL, 4096LL})
    EXPECT_EQ(EntrySizeLimit(limit), 4096u) << limit;
  EXPECT_EQ(EntrySizeLimit(1 << 20), std::size_t{1} << 20);
}

}  // namespace
}  // namespace dalvex
