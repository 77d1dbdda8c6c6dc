#include "database/field_readers.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/lenient_text.h"
#include "platform/utf16.h"

namespace dalvex {
namespace {

// The white space that C's conversions skip, independent of the host's locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view SkipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return text.substr(i);
}

std::int32_t Clamp(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string TextOf(const DbValue& value) {
  return value.kind == DbKind::kAString ? value.narrow : platform::ToUtf8(value.wide);
}

}  // namespace

float TextToFloat(std::string_view text) {
  text = SkipSpace(text);
  // from_chars reads decimal numbers only and ignores the locale (strtod would read "1,5" in
  // some, and hex and "inf" in all); it takes no "+" of its own.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  // It would also take "inf" and "nan", which are no decimal numbers.
  const std::string_view digits_first = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
  if (digits_first.empty() ||
      !(std::isdigit(static_cast<unsigned char>(digits_first[0])) || digits_first[0] == '.'))
    return 0.0f;
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc::invalid_argument) return 0.0f;
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: the C conversion of the same digits tells which.
    static const locale_t c_numeric = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);
    const std::string digits(text.data(), end);
    number = ::strtod_l(digits.c_str(), nullptr, c_numeric);
  }
  return static_cast<float>(number);
}

float ValueToFloat(const DbValue& value) {
  switch (value.kind) {
    case DbKind::kBool:
    case DbKind::kUChar:
    case DbKind::kShort:
    case DbKind::kLong:
    case DbKind::kBigInt:
      return value.missing ? 0.0f : static_cast<float>(value.integer);
    case DbKind::kSingle:
    case DbKind::kDouble:
      return value.missing ? 0.0f : static_cast<float>(value.real);
    case DbKind::kString:
    case DbKind::kWString:
    case DbKind::kAString:
      return value.missing ? 0.0f : TextToFloat(TextOf(value));
    default:
      return 0.0f;
  }
}

std::int32_t ValueToInt(const DbValue& value) {
  if (value.missing) return -1;
  switch (value.kind) {
    case DbKind::kBool:
    case DbKind::kUChar:
    case DbKind::kShort:
    case DbKind::kLong:
    case DbKind::kBigInt:
      return Clamp(value.integer);
    case DbKind::kSingle:
    case DbKind::kDouble: {
      // A plain cast of a NaN or of a value beyond 32 bits is undefined.
      if (std::isnan(value.real)) return -1;
      const double truncated = std::trunc(value.real);
      if (truncated <= std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
      if (truncated >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
      return static_cast<std::int32_t>(truncated);
    }
    case DbKind::kString:
    case DbKind::kWString:
    case DbKind::kAString:
      return ParseLenientInt32(TextOf(value));
    default:
      return -1;
  }
}

float ReadFieldFloat(ResultSet& result, std::uint16_t column) {
  return ValueToFloat(result.Value(column));
}

std::int32_t ReadFieldInt(ResultSet& result, std::uint16_t column) {
  return ValueToInt(result.Value(column));
}

std::string ReadFieldText(ResultSet& result, std::uint16_t column) {
  return platform::ToUtf8(result.Text(column));
}

std::int64_t ReadFieldTime(ResultSet& result, std::uint16_t column, bool use_local_time) {
  const std::optional<DbTimestamp> timestamp = result.Timestamp(column);
  if (!timestamp) return -1;
  return result.time_converter().ToSeconds(*timestamp, use_local_time).value_or(-1);
}

}  // namespace dalvex
