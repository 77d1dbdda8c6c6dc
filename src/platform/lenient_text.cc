/*
 * ParseLenient lies behind both integer parsers. It skips white space, reads a sign and
 * accumulates digits in the unsigned type of the same width, clamping at the limit for that sign.
 * IsSpace and TrimWhiteSpace share kWhiteSpace, so both know the same six characters.
 */
#include "platform/lenient_text.h"

#include <cctype>
#include <limits>
#include <string>
#include <type_traits>

namespace dalvex {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

bool IsSpace(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }

template <typename Int>
Int ParseLenient(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  // The sign is consumed even when no digit follows, so "-" or "+x" gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  using Unsigned = std::make_unsigned_t<Int>;
  // The magnitude of the most negative value is one more than the largest positive one.
  const Unsigned limit =
      static_cast<Unsigned>(std::numeric_limits<Int>::max()) + (negative ? 1u : 0u);
  Unsigned magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const Unsigned digit = static_cast<Unsigned>(text[i] - '0');
    // Clamps before any overflow. For int32 with limit 2147483647 and magnitude 214748364: digit 7
    // gives (2147483640)/10 = 214748364, which is not greater, so the result is 2147483647; digit
    // 8 gives 214748363, which is smaller, so the value clamps. Once at the limit it stays there.
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  if (!negative) return static_cast<Int>(magnitude);
  // A magnitude equal to limit here is max+1, which cannot be negated within Int, so min is
  // returned directly.
  return magnitude == limit ? std::numeric_limits<Int>::min()
                            : static_cast<Int>(-static_cast<Int>(magnitude));
}

}  // namespace

std::int32_t ParseLenientInt32(std::string_view text) { return ParseLenient<std::int32_t>(text); }

std::int64_t ParseLenientInt64(std::string_view text) { return ParseLenient<std::int64_t>(text); }

std::string_view TrimWhiteSpace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  // The last search cannot fail, because a non-space character was already found at first.
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Only `text` is lowered, so `part` must already be in lower case to match.
  return lower.find(part) != std::string::npos;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace dalvex
