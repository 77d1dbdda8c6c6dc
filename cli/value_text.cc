/*
 * Reads the value of a TAG=VALUE argument and writes floats as text. ParseWriteValue checks the
 * typed text with IsDecimalNumber before calling from_chars, so only plain decimal forms become
 * floats, and words such as "inf" stay text. A decimal number that overflows the float is an error
 * rather than text.
 */
#include "value_text.h"

#include <fmt/format.h>

#include <charconv>

#include "common/ascii_digit.h"
#include "errors.h"

namespace orsel_cli {
namespace {

// [+-] digits [. digits] [e [+-] digits], with digits on at least one side of the point.
bool IsDecimalNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && dalvex::IsAsciiDigit(text[i])) ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // A point with no digits on either side, as in "." or "-.e5", is refused, while ".5" and "5."
  // pass.
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent needs digits, so "1e" and "1e+" are refused.
    if (digits() == 0) return false;
  }
  return i == text.size();
}

}  // namespace

Value ParseWriteValue(std::string_view text, bool force_text) {
  if (force_text) return std::string(text);
  if (text == "null") return std::monostate{};
  if (!IsDecimalNumber(text)) return std::string(text);
  // from_chars takes no leading "+".
  const std::string_view number = text.front() == '+' ? text.substr(1) : text;
  float value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range)
    throw UsageError(
        fmt::format("value \"{}\" does not fit a 32-bit float; --text writes it as text", text));
  // Any other failure, or a read that stops short of the end, keeps the typed text as text.
  if (error != std::errc() || end != number.data() + number.size()) return std::string(text);
  return value;
}

// fmt writes non-finite values as "inf", "-inf" and "nan", which JsonValue sends as strings.
std::string FloatText(float value) { return fmt::format("{}", value); }

}  // namespace orsel_cli
