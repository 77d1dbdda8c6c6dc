/*
 * Checks that FormatLocalTime follows TZ while FormatUtcTime does not. It also checks that a
 * negative time, a null pattern or too long a result gives empty text.
 */
#include "database/time_format.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace dalvex {
namespace {

TEST(TimeFormatTest, LocalAndUtc) {
  testing::ScopedEnv tz("TZ", "Asia/Kathmandu");
  EXPECT_EQ(FormatLocalTime(1709272800, kDateTimePattern), "2024-03-01 11:45:00");
  EXPECT_EQ(FormatUtcTime(1709272800, kDateTimePattern), "2024-03-01 06:00:00");
  EXPECT_EQ(FormatUtcTime(0, "%Y"), "1970");
}

TEST(TimeFormatTest, NegativeTimeNullPatternAndOverlongTextGiveEmpty) {
  EXPECT_EQ(FormatLocalTime(-1, kDateTimePattern), "");
  EXPECT_EQ(FormatUtcTime(-1, kDateTimePattern), "");
  EXPECT_EQ(FormatLocalTime(0, nullptr), "");
  EXPECT_EQ(FormatUtcTime(0, nullptr), "");
  // The limit: a 126-character result comes back whole, while 127 characters give empty text.
  EXPECT_EQ(FormatUtcTime(0, std::string(126, 'x').c_str()), std::string(126, 'x'));
  EXPECT_EQ(FormatUtcTime(0, std::string(127, 'x').c_str()), "");
}

}  // namespace
}  // namespace dalvex
