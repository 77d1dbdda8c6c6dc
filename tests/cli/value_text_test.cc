/*
 * Tests how command-line text becomes a value to write (a float, null or text) and how floats are
 * shown as the shortest text.
 */
#include "value_text.h"

#include <gtest/gtest.h>

#include "errors.h"

namespace orsel_cli {
namespace {

TEST(ValueTextTest, WriteValuesAreFloatsNullOrText) {
  // Only a complete decimal literal with optional sign, point and exponent becomes a float. Only
  // lowercase "null" is null. inf, nan, hex, a leading blank, a decimal comma and the empty text
  // all stay texts.
  const std::pair<const char*, Value> cases[] = {
      {"12", 12.0f},
      {"-0.5", -0.5f},
      {"+3", 3.0f},
      {"1e3", 1000.0f},
      {"2.5E-1", 0.25f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"null", std::monostate{}},
      {"NULL", std::string("NULL")},
      {"warm", std::string("warm")},
      {"12abc", std::string("12abc")},
      {" 5", std::string(" 5")},
      {"1,5", std::string("1,5")},
      {"inf", std::string("inf")},
      {"nan", std::string("nan")},
      {"0x10", std::string("0x10")},
      {"1e", std::string("1e")},
      {".", std::string(".")},
      {"", std::string()},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseWriteValue(text, false), value) << text;
}

TEST(ValueTextTest, ForcedTextKeepsNumbersAndNullAsTyped) {
  // With the forcing flag set, every text is kept as typed, even numbers, "null" and the empty
  // text.
  for (const char* text : {"12", "null", "-0.5", ""})
    EXPECT_EQ(ParseWriteValue(text, true), Value(std::string(text))) << text;
}

TEST(ValueTextTest, NumbersAFloatCannotHoldAreRefused) {
  // 1e39 and -1e39 exceed the float range and 1e-50 is below its smallest value. The message
  // points to --text for writing such text as text.
  for (const char* text : {"1e39", "-1e39", "1e-50"}) {
    try {
      ParseWriteValue(text, false);
      ADD_FAILURE() << "accepted " << text;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find("--text"), std::string::npos) << e.what();
    }
  }
}

TEST(ValueTextTest, FloatsShowTheirShortestText) {
  // The text is the shortest that reads back as the same float, so 0.1f gives "0.1", 80 has no
  // ".0", and large values use an exponent as in "1e+20".
  const std::pair<float, const char*> cases[] = {{48.3f, "48.3"},         {0.1f, "0.1"},
                                                 {80.0f, "80"},           {-0.5f, "-0.5"},
                                                 {175910.2f, "175910.2"}, {1e20f, "1e+20"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatText(value), text) << text;
}

}  // namespace
}  // namespace orsel_cli
