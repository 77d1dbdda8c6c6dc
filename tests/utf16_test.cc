#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/utf8_text.h"

namespace dalvex::platform {
namespace {

TEST(Utf16Test, RoundTripsEveryPlane) {
  const std::string texts[] = {
      "",          "Tank 1", "Temperatur °C",
      "Füllstand", "水位",   "\xF0\x9F\x8C\xA1 sensor"};  // a surrogate pair in UTF-16
  for (const std::string& text : texts) {
    const std::optional<std::u16string> wide = ExactUtf16(text);
    ASSERT_TRUE(wide.has_value()) << text;
    EXPECT_EQ(ExactUtf8(*wide), text) << text;
    EXPECT_EQ(ToUtf8(*wide), text) << text;
  }
  EXPECT_EQ(ExactUtf16("\xF0\x9F\x8C\xA1"), std::u16string({char16_t(0xD83C), char16_t(0xDF21)}));
}

// A statement goes to the driver as UTF-16: a byte that the conversion dropped could be a quote
// that was doubled to keep a value inside its literal, as in the first case, where dropping
// C3 with the quote after it would leave ' ' ' and end the literal.
TEST(Utf16Test, InvalidUtf8IsRefusedWhereItStarts) {
  struct Case {
    std::string text;
    std::optional<std::size_t> invalid_at;
  };
  const Case cases[] = {
      {"'\xC3'''", 1},
      {"a\xFF"
       "b",
       1},
      {"ab\xC3", 2},                // cut short at the end
      {"\xE6\x97", 0},              // cut short inside a three-byte character
      {"\x80", 0},                  // a continuation byte alone
      {"\xC0\xA7", 0},              // an overlong quote
      {"\xC1\xBF", 0},              // overlong
      {"\xE0\x80\xA7", 0},          // overlong in three bytes
      {"\xF0\x80\x80\xA7", 0},      // overlong in four bytes
      {"x\xED\xA0\x80", 1},         // an encoded surrogate
      {"\xF4\x90\x80\x80", 0},      // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},      // no lead byte at all
      {"\xE6\x97\xA5\xE6\x27", 3},  // a quote where a continuation byte belongs
      {"ok \xC3\xBC \xFE", 6},
      {"\xED\x9F\xBF", std::nullopt},      // U+D7FF, just below the surrogates
      {"\xEE\x80\x80", std::nullopt},      // U+E000, just above them
      {"\xF4\x8F\xBF\xBF", std::nullopt},  // U+10FFFF
      {"\xC2\x80", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},  // NUL is a character; statements refuse it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InvalidUtf8At(c.text), c.invalid_at) << c.text;
    // The converter agrees: it carries over exactly the texts that are well formed.
    EXPECT_EQ(ExactUtf16(c.text).has_value(), !c.invalid_at.has_value()) << c.text;
  }
  EXPECT_EQ(InvalidUtf8Problem("'\xC3'''"), "byte 0xC3 at position 2");
  EXPECT_EQ(InvalidUtf8Problem("fine"), std::nullopt);
  EXPECT_EQ(StatementTextProblem("'\xC3'"), "is not valid UTF-8 text (byte 0xC3 at position 2)");
  EXPECT_EQ(StatementTextProblem(std::string("a\0b", 3)), "holds a NUL character at position 2");
  EXPECT_EQ(StatementTextProblem("fine"), std::nullopt);
  EXPECT_EQ(ShowInvalidUtf8("\xC3'); DELETE F\xC3\xBCr \xFF"), "\\xC3'); DELETE F\xC3\xBCr \\xFF");
}

TEST(Utf16Test, LoneSurrogatesAreRefusedForNamesAndSkippedForDisplay) {
  const std::u16string lone[] = {
      {u'a', char16_t(0xD800), u'b'},
      {u'a', char16_t(0xDC00)},
      {char16_t(0xDF21), char16_t(0xD83C)},  // a pair in the wrong order
  };
  for (const std::u16string& text : lone) EXPECT_EQ(ExactUtf8(text), std::nullopt);
  EXPECT_EQ(ToUtf8(lone[0]), "ab");
  EXPECT_EQ(ToUtf8(lone[1]), "a");
}

}  // namespace
}  // namespace dalvex::platform
