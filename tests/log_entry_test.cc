#include "logging/log_entry.h"

#include <gtest/gtest.h>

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

TEST(LogEntryTest, LayoutMatchesToTheByteInEachZone) {
  for (const ZoneCase& c : kZoneCases) {
    ScopedEnv tz("TZ", c.zone);
    const LogStamp stamp = StampAt(c.seconds, 42, 5124);
    EXPECT_EQ(FormatLogEntry(stamp, kLogDebug, "message", "", ""),
              std::string(c.first_line) + "\nmessage\n\n")
        << c.zone << " " << c.seconds;
  }
}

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

TEST(LogEntryTest, LevelNames) {
  const std::pair<std::int32_t, std::string_view> cases[] = {
      {0, "Critical"}, {1, "Error"},    {2, "Warning"},  {3, "Information"},
      {4, "Debug"},    {5, "Critical"}, {-1, "Critical"}};
  for (const auto& [level, name] : cases) EXPECT_EQ(LogLevelName(level), name) << level;
}

TEST(LogEntryTest, StampNowIsTheCallingThreadAndTheCurrentOffset) {
  ScopedEnv tz("TZ", "Asia/Kathmandu");
  const LogStamp stamp = StampNow();
  EXPECT_EQ(stamp.utc_offset_seconds, 5 * 3600 + 45 * 60);
  EXPECT_GT(stamp.thread_id, 0u);
  EXPECT_GE(stamp.milliseconds, 0);
  EXPECT_LT(stamp.milliseconds, 1000);
}

}  // namespace
}  // namespace dalvex
