/*
 * Tests how times are read and written: absolute dates and times, explicit UTC offsets, epoch
 * seconds, and spans relative to now, plus step lengths. Each case sets TZ through a ScopedEnv
 * that lasts for that loop pass only. kNow is passed in as the current time, so relative forms
 * give fixed results. Failures must throw UsageError whose message starts with the option name and
 * names the reason.
 */
#include "time_text.h"

#include <gtest/gtest.h>

#include "errors.h"
#include "support/temp_folder.h"

namespace orsel_cli {
namespace {

using dalvex::testing::ScopedEnv;

// 1709272800 is 2024-03-01 06:00:00 UTC; the cases take it as now too.
constexpr std::int64_t kNow = 1709272800;

// zone says how a text without offset or "Z" is read: kUtc takes it as UTC, kLocal in the zone
// named by TZ.
struct ParseCase {
  const char* zone_name;  // TZ
  Zone zone;
  const char* text;
  std::int64_t seconds;
};

// A date alone is midnight: 1709251200 is kNow minus 21600 s. Bare epoch seconds ignore the zone.
// In Kathmandu, 11:45 local minus 5 h 45 m gives 06:00 UTC. In the repeated Berlin hour the
// earlier instant is taken. 03:30 comes 2 h after the first 02:30, because the clocks went back
// one hour in between. Relative forms need a unit (s, m, h, d) and a sign, with or without a
// leading "now". "-0s" is allowed.
const ParseCase kParseCases[] = {
    {"UTC", Zone::kUtc, "2024-03-01 06:00:00", 1709272800},
    {"UTC", Zone::kUtc, "2024-03-01T06:00:00", 1709272800},
    {"UTC", Zone::kUtc, "2024-03-01 06:00", 1709272800},
    {"UTC", Zone::kUtc, "2024-03-01", 1709251200},
    {"UTC", Zone::kUtc, "2024-02-29 00:00:00", 1709164800},
    {"UTC", Zone::kLocal, "1709272800", 1709272800},
    // Kathmandu is five hours and three quarters ahead of UTC.
    {"Asia/Kathmandu", Zone::kLocal, "2024-03-01 11:45", 1709272800},
    {"Asia/Kathmandu", Zone::kUtc, "2024-03-01 06:00", 1709272800},
    {"Asia/Kathmandu", Zone::kLocal, "2024-03-01 06:00:00Z", 1709272800},
    {"Asia/Kathmandu", Zone::kLocal, "1709272800", 1709272800},
    // Berlin passes 02:30 twice on 2024-10-27; the first time is 00:30 UTC.
    {"Europe/Berlin", Zone::kLocal, "2024-10-27 02:30", 1729989000},
    {"Europe/Berlin", Zone::kLocal, "2024-10-27 03:30", 1729989000 + 2 * 3600},
    // An offset or "Z" says the zone, whatever the local one is.
    {"Asia/Kathmandu", Zone::kLocal, "2024-03-01T08:00:00+02:00", 1709272800},
    {"Asia/Kathmandu", Zone::kUtc, "2024-03-01 08:00+02:00", 1709272800},
    {"UTC", Zone::kLocal, "2024-03-01T00:30:00-05:30", 1709272800},
    {"UTC", Zone::kLocal, "2024-03-01T11:45:00+0545", 1709272800},
    {"UTC", Zone::kLocal, "2024-03-01T06:00:00-00:00", 1709272800},
    {"Europe/Berlin", Zone::kLocal, "2024-03-01T06:00Z", 1709272800},
    {"Europe/Berlin", Zone::kLocal, "2024-03-01Z", 1709251200},
    // Now and times around it, the same in every zone.
    {"Asia/Kathmandu", Zone::kLocal, "now", kNow},
    {"UTC", Zone::kLocal, "-90s", kNow - 90},
    {"UTC", Zone::kLocal, "-30m", kNow - 1800},
    {"Asia/Kathmandu", Zone::kLocal, "-1h", kNow - 3600},
    {"UTC", Zone::kUtc, "-2d", kNow - 2 * 86400},
    {"UTC", Zone::kLocal, "now-1h", kNow - 3600},
    {"UTC", Zone::kLocal, "now+15m", kNow + 900},
    {"UTC", Zone::kLocal, "+1d", kNow + 86400},
    {"UTC", Zone::kLocal, "-0s", kNow},
};

// ParseTime takes the text, the zone for texts without offset, the option name for messages, and
// the current time.
TEST(TimeTextTest, ParsesEveryForm) {
  for (const ParseCase& c : kParseCases) {
    ScopedEnv tz("TZ", c.zone_name);
    EXPECT_EQ(ParseTime(c.text, c.zone, "--from", kNow), c.seconds) << c.zone_name << " " << c.text;
  }
}

struct BadCase {
  const char* zone_name;
  const char* text;
  const char* reason;  // part of the message
};

// Fields out of range read as "no such day", including hour 24 and minute 60. A form that does not
// match reads as "expected a date". -24856d is 2147558400 s, just past 2147483647, while 24855
// days (2147472000 s) would fit. An offset must be two-digit hours and minutes below 24 and 60.
// The Berlin case lies in the skipped hour.
const BadCase kBadCases[] = {
    {"UTC", "2024-02-30", "no such day"},
    {"UTC", "2023-02-29", "no such day"},
    {"UTC", "2024-13-01", "no such day"},
    {"UTC", "2024-03-01 24:00", "no such day"},
    {"UTC", "2024-03-01 06:60", "no such day"},
    {"UTC", "2024-3-1", "expected a date"},
    {"UTC", "2024-03-01 06", "expected a date"},
    {"UTC", "2024-03-01 06:00:00.5", "expected a date"},
    {"UTC", "01.03.2024", "expected a date"},
    {"UTC", "yesterday", "expected a date"},
    {"UTC", "", "expected a date"},
    {"UTC", "99999999999999999999", "too many seconds"},
    {"UTC", "-5", "a time relative to now is a whole number with a unit"},
    {"UTC", "now-", "a time relative to now is a whole number with a unit"},
    {"UTC", "now-1.5h", "a time relative to now is a whole number with a unit"},
    {"UTC", "-1w", "a time relative to now is a whole number with a unit"},
    {"UTC", "now 1h", "expected a date"},
    {"UTC", "-24856d", "at most 2147483647 seconds from now"},
    {"UTC", "2024-03-01T06:00:00+2:00", "expected a UTC offset"},
    {"UTC", "2024-03-01T06:00:00+02-00", "expected a UTC offset"},
    {"UTC", "2024-03-01T06:00:00+24:00", "no such UTC offset"},
    {"UTC", "2024-03-01T06:00:00+02:60", "no such UTC offset"},
    // An offset belongs after a time of day; after a date it would be read as part of it.
    {"UTC", "2024-03-01+02:00", "expected a date"},
    {"UTC", "2024-03-01T06:00:00+02:00Z", "expected a date"},
    {"UTC", "2024-02-30T06:00:00+02:00", "no such day"},
    // The clocks go from 02:00 to 03:00 on 2024-03-31 in Berlin.
    {"Europe/Berlin", "2024-03-31 02:30", "does not exist"},
};

TEST(TimeTextTest, RefusesWhatIsNoTimeAndNamesTheOption) {
  for (const BadCase& c : kBadCases) {
    ScopedEnv tz("TZ", c.zone_name);
    // Every bad case is read with kLocal, so only TZ decides the zone.
    try {
      ParseTime(c.text, Zone::kLocal, "--at", kNow);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const UsageError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      // rfind with position 0 checks that the message starts with the option name followed by the
      // quoted text.
      EXPECT_EQ(message.rfind("--at \"", 0), 0u) << message;
    }
  }
}

// Plugin times must lie in 0..2147483647. "4294967296" fits the general reader but not 32 bits.
// "-1h" with now 3600 gives exactly 0, while with now 3599 it would give -1 and is refused.
TEST(TimeTextTest, PluginTimesStayWithinThirtyTwoBits) {
  ScopedEnv tz("TZ", "UTC");
  EXPECT_EQ(ParsePluginTime("1970-01-01", Zone::kUtc, "--from"), 0);
  EXPECT_EQ(ParsePluginTime("2038-01-19 03:14:07", Zone::kUtc, "--from"), 2147483647);
  EXPECT_THROW(ParsePluginTime("2038-01-19 03:14:08", Zone::kUtc, "--from"), UsageError);
  EXPECT_THROW(ParsePluginTime("1969-12-31 23:59:59", Zone::kUtc, "--from"), UsageError);
  EXPECT_THROW(ParsePluginTime("4294967296", Zone::kUtc, "--from"), UsageError);
  EXPECT_EQ(ParsePluginTime("-1h", Zone::kUtc, "--from", 3600), 0);
  EXPECT_THROW(ParsePluginTime("-1h", Zone::kUtc, "--from", 3599), UsageError);
}

// For people the wall-clock time; for programs with the zone's offset at that instant, or "Z".
TEST(TimeTextTest, FormatsInTheChosenZone) {
  // kUtc writes "Z" and kLocal writes the offset in force at that instant, so TZ=UTC gives
  // "+00:00". Berlin's repeated hour shows the same wall-clock text with +02:00 and then +01:00
  // one hour later. 4294967295 shows that formatting is not limited to signed 32 bits.
  const struct {
    const char* zone_name;
    Zone zone;
    std::int64_t seconds;
    const char* text;
    const char* with_offset;
  } cases[] = {
      {"Asia/Kathmandu", Zone::kUtc, 1709272800, "2024-03-01 06:00:00", "2024-03-01T06:00:00Z"},
      {"Asia/Kathmandu", Zone::kLocal, 1709272800, "2024-03-01 11:45:00",
       "2024-03-01T11:45:00+05:45"},
      {"America/St_Johns", Zone::kLocal, 1709272800, "2024-03-01 02:30:00",
       "2024-03-01T02:30:00-03:30"},
      {"Europe/Berlin", Zone::kLocal, 1719835200, "2024-07-01 14:00:00",
       "2024-07-01T14:00:00+02:00"},
      // The repeated hour: the same wall-clock time, told apart only by the offset.
      {"Europe/Berlin", Zone::kLocal, 1729989000, "2024-10-27 02:30:00",
       "2024-10-27T02:30:00+02:00"},
      {"Europe/Berlin", Zone::kLocal, 1729989000 + 3600, "2024-10-27 02:30:00",
       "2024-10-27T02:30:00+01:00"},
      {"UTC", Zone::kLocal, 1709272800, "2024-03-01 06:00:00", "2024-03-01T06:00:00+00:00"},
      {"UTC", Zone::kLocal, 4294967295, "2106-02-07 06:28:15", "2106-02-07T06:28:15+00:00"},
  };
  for (const auto& c : cases) {
    ScopedEnv tz("TZ", c.zone_name);
    EXPECT_EQ(FormatTime(c.seconds, c.zone), c.text) << c.zone_name << " " << c.seconds;
    const std::string with_offset = FormatTimeWithOffset(c.seconds, c.zone);
    EXPECT_EQ(with_offset, c.with_offset) << c.zone_name << " " << c.seconds;
    // That reads back as the same instant in any zone.
    ScopedEnv other("TZ", "Pacific/Auckland");
    EXPECT_EQ(ParseTime(with_offset, Zone::kLocal, "--from", kNow), c.seconds) << with_offset;
  }
}

TEST(TimeTextTest, StepsInSecondsOrWithAUnit) {
  // A step is digits alone (seconds) or digits and one unit letter, and must fit an int32. There
  // is no sign, fraction, blank or second unit, and 24856d overflows as above.
  const std::pair<const char*, std::int32_t> good[] = {{"0", 0},
                                                       {"60", 60},
                                                       {"10s", 10},
                                                       {"1m", 60},
                                                       {"2h", 7200},
                                                       {"1d", 86400},
                                                       {"2147483647", 2147483647}};
  for (const auto& [text, seconds] : good) EXPECT_EQ(ParseStep(text, "--step"), seconds) << text;
  for (const char* text : {"", "m", "1.5m", "-1", "1x", "1 m", "2147483648", "24856d", "1mm"})
    EXPECT_THROW(ParseStep(text, "--step"), UsageError) << text;
}

}  // namespace
}  // namespace orsel_cli
