/*
 * Checks the lenient readers of numbers and the trimmer: ParseLenientInt32 and ParseLenientInt64
 * take the decimal number at the start of the text after white space, give 0 where no number
 * starts there, and clamp to the type's limits on overflow; TrimWhiteSpace strips white space from
 * both ends.
 */
#include "platform/lenient_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace dalvex {
namespace {

// A sign must touch its digits, so "- 5" gives 0; "0x1F" stops at the x after the 0; "2147483648",
// one past the maximum, clamps to it.
TEST(LenientTextTest, ReadsTheLeadingNumberLikeAnAdministratorMeantIt) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"15", 15},
      {"15abc", 15},
      {" \t\n\v\f\r-7 ", -7},
      {"+3", 3},
      {"1 2", 1},
      {"- 5", 0},
      {"abc", 0},
      {"", 0},
      {"0x1F", 0},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"2147483648", std::numeric_limits<std::int32_t>::max()},
      {"99999999999999999999999", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"-99999999999", std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseLenientInt32(text), expected) << text;
}

TEST(LenientTextTest, SixtyFourBitsStopAtTheirOwnLimits) {
  EXPECT_EQ(ParseLenientInt64("99999999999"), 99999999999);
  EXPECT_EQ(ParseLenientInt64("9223372036854775808"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ParseLenientInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ParseLenientInt64("-9223372036854775809"), std::numeric_limits<std::int64_t>::min());
}

// Bytes other than the six white space characters of the first case stay, even at the ends.
TEST(LenientTextTest, TrimsOnlyWhiteSpace) {
  const std::pair<const char*, const char*> cases[] = {{" \t\n\v\f\rBatches \r\n", "Batches"},
                                                       {"Tank 1", "Tank 1"},
                                                       {" \t ", ""},
                                                       {"", ""},
                                                       {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(TrimWhiteSpace(text), expected) << text;
}

}  // namespace
}  // namespace dalvex
