#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace dalvex::platform {
namespace {

TEST(Utf16Test, RoundTripsEveryPlane) {
  const std::string texts[] = {
      "",          "Tank 1", "Temperatur °C",
      "Füllstand", "水位",   "\xF0\x9F\x8C\xA1 sensor"};  // a surrogate pair in UTF-16
  for (const std::string& text : texts) EXPECT_EQ(ToUtf8(ToUtf16(text)), text) << text;
  EXPECT_EQ(ToUtf16("\xF0\x9F\x8C\xA1"), std::u16string({char16_t(0xD83C), char16_t(0xDF21)}));
}

TEST(Utf16Test, InvalidSequencesAreSkipped) {
  EXPECT_EQ(ToUtf16("a\xFF"
                    "b"),
            u"ab");
  EXPECT_EQ(ToUtf16("a\xC3"), u"a");  // cut in the middle of a sequence
  EXPECT_EQ(ToUtf8(std::u16string({u'a', char16_t(0xD800), u'b'})), "ab");  // lone surrogate
  EXPECT_EQ(ToUtf8(std::u16string({u'a', char16_t(0xDC00)})), "a");
}

}  // namespace
}  // namespace dalvex::platform
