/*
 * Parses a date or a date-time written as text, narrow or UTF-16, through one template. It trims
 * blanks, reads fixed-width digit fields and separators with two lambdas that advance a shared
 * cursor, and checks the calendar before it builds a DbTimestamp.
 */
#include "database/timestamp_text.h"

#include <chrono>
#include <cstdint>

namespace dalvex {
namespace {

// The white space that TrimWhiteSpace removes.
template <typename Unit>
bool IsBlank(Unit c) {
  // Space, plus tab, line feed, vertical tab, form feed and carriage return.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

template <typename Unit>
bool IsDigit(Unit c) {
  return c >= '0' && c <= '9';
}

// Wide and narrow texts alike, so that a wide column needs no conversion first.
template <typename Unit>
std::optional<DbTimestamp> Parse(std::basic_string_view<Unit> text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  std::size_t at = 0;
  // Exactly `count` digits.
  const auto digits = [&](std::size_t count, std::uint32_t& number) {
    // `at` never passes the end of the text, so this subtraction cannot wrap; too few characters
    // left fails before anything is read.
    if (text.size() - at < count) return false;
    number = 0;
    for (const std::size_t end = at + count; at < end; ++at) {
      if (!IsDigit(text[at])) return false;
      number = number * 10 + static_cast<std::uint32_t>(text[at] - '0');
    }
    return true;
  };
  const auto skip = [&](char c) {
    // Compares in the text's own unit width, so the same ASCII separator serves both char and
    // char16_t.
    if (at == text.size() || text[at] != static_cast<Unit>(c)) return false;
    ++at;
    return true;
  };

  // Only the date fields must be read; for a date alone the time and fraction stay 0, which gives
  // midnight.
  std::uint32_t year, month, day, hour = 0, minute = 0, second = 0, fraction = 0;
  if (!digits(4, year) || !skip('-') || !digits(2, month) || !skip('-') || !digits(2, day)) {
    return std::nullopt;
  }
  if (at < text.size()) {
    if (!skip(' ') && !skip('T')) return std::nullopt;
    if (!digits(2, hour) || !skip(':') || !digits(2, minute) || !skip(':') || !digits(2, second)) {
      return std::nullopt;
    }
    if (skip('.')) {
      const std::size_t first = at;
      // `unit` is each digit's weight in nanoseconds: ".25" gives 2*100000000 + 5*10000000 =
      // 250000000. After nine digits `unit` reaches 0 and the loop stops, so a tenth digit is left
      // behind as trailing text.
      for (std::uint32_t unit = 100'000'000; at < text.size() && IsDigit(text[at]) && unit > 0;
           ++at, unit /= 10) {
        fraction += unit * static_cast<std::uint32_t>(text[at] - '0');
      }
      // A dot with no digit after it is rejected.
      if (at == first) return std::nullopt;
    }
    // Trailing text, a tenth digit of the fraction included.
    if (at != text.size()) return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                         std::chrono::month(month), std::chrono::day(day)};
  // ok() checks the day against its month and year, so day 29 of month 02 passes only in a leap
  // year; second 60 is rejected.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return DbTimestamp{static_cast<std::int16_t>(year),
                     static_cast<std::uint16_t>(month),
                     static_cast<std::uint16_t>(day),
                     static_cast<std::uint16_t>(hour),
                     static_cast<std::uint16_t>(minute),
                     static_cast<std::uint16_t>(second),
                     fraction};
}

}  // namespace

std::optional<DbTimestamp> ParseTimestampText(std::string_view text) { return Parse(text); }

std::optional<DbTimestamp> ParseTimestampText(std::u16string_view text) { return Parse(text); }

}  // namespace dalvex
