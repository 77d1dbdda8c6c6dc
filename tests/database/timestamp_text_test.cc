// The date-time forms that a text column may hold, without a database.
#include "database/timestamp_text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/utf16.h"

namespace dalvex {
namespace {

// "" for nothing, so that a failure shows both sides readably.
std::string Shown(const std::optional<DbTimestamp>& t) {
  // An absent result shows as the empty string, which is how the cases below spell a rejected
  // text; a parsed value can never print as "", because the format always yields digits and
  // separators.
  if (!t) return "";
  // Zero-padding gives every parsed value the same shape: "2024-03-01 06:07:08.5" has fraction
  // 500000000 and prints as "2024-03-01 06:07:08.500000000", so the fraction field counts
  // billionths of a second.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:09}", t->year, t->month, t->day,
                     t->hour, t->minute, t->second, t->fraction);
}

TEST(TimestampTextTest, ReadsTheDateTimeFormsAndNothingElse) {
  struct Case {
    const char* text;
    const char* parsed;
  };
  // The leap-day cases cover all three rules: 2024 and 2000 accept February 29, while 2023 and
  // 1900 reject it.
  const Case cases[] = {
      {"2024-03-01 06:07:08", "2024-03-01 06:07:08.000000000"},
      {"2024-03-01T06:07:08", "2024-03-01 06:07:08.000000000"},
      {"2024-03-01 06:07:08.5", "2024-03-01 06:07:08.500000000"},
      {"2024-03-01T06:07:08.000250", "2024-03-01 06:07:08.000250000"},
      {"2024-03-01 06:07:08.123456789", "2024-03-01 06:07:08.123456789"},
      {"2024-03-01", "2024-03-01 00:00:00.000000000"},
      {" \t2024-03-01 06:07:08\r\n ", "2024-03-01 06:07:08.000000000"},
      {"  2024-03-01  ", "2024-03-01 00:00:00.000000000"},
      {"2024-03-01 ", "2024-03-01 00:00:00.000000000"},
      {"1969-12-31 23:59:59", "1969-12-31 23:59:59.000000000"},
      {"2024-02-29 00:00:00", "2024-02-29 00:00:00.000000000"},
      {"2000-02-29", "2000-02-29 00:00:00.000000000"},
      // Fields out of range.
      {"2024-13-01 00:00:00", ""},
      {"2024-00-10", ""},
      {"2024-03-00", ""},
      {"2024-04-31", ""},
      {"2023-02-29", ""},
      {"1900-02-29", ""},
      {"2024-03-01 24:00:00", ""},
      {"2024-03-01 23:60:00", ""},
      {"2024-03-01 23:59:60", ""},
      // Other forms, and trailing text.
      {"2024-03-01x", ""},
      {"2024-03-01 06:07:08Z", ""},
      {"2024-03-01 06:07:08+01", ""},
      {"2024-03-01 06:07:08 UTC", ""},
      {"2024-03-01 06:07:08.", ""},
      {"2024-03-01 06:07:08.1234567891", ""},
      {"2024-03-01 06:07", ""},
      {"2024-03-01  06:07:08", ""},
      {"2024-03-01t06:07:08", ""},
      {"2024-3-1", ""},
      {"2024-03-01 6:07:08", ""},
      {"2024/03/01", ""},
      {"+2024-03-01", ""},
      {"\xef\xbc\x92\x30\x32\x34-03-01", ""},  // a full-width digit
      {"12345", ""},
      {"garbage", ""},
      {"", ""},
      {"   ", ""},
  };
  // Every text is run through both the narrow and the UTF-16 overload, and the two must agree with
  // the same expected string.
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(ParseTimestampText(std::string_view(c.text))), c.parsed)
        << '"' << c.text << '"';
    // ExactUtf16 is unwrapped with value(), so each case text must convert; the full-width digit
    // case is valid UTF-8 and takes this path too.
    EXPECT_EQ(Shown(ParseTimestampText(platform::ExactUtf16(c.text).value())), c.parsed)
        << "wide \"" << c.text << '"';
  }
}

}  // namespace
}  // namespace dalvex
