/*
 * Converts between bytes and hex text. HexEncode writes upper-case pairs, and HexDecode reads
 * either case once it has checked the whole text. HexTextProblem explains in words why a text
 * would not decode, using the same checks in the same order.
 */
#include "common/hex_codec.h"

#include <fmt/format.h>

#include <cctype>
#include <stdexcept>

namespace dalvex {
namespace {

// Gives the value 0 to 15 of a hex digit, or -1 for any other character; decoding and diagnosis
// both use it.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // High nibble first: byte 0xA7 gives 'A' then '7'.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd length");
  // The whole text is checked before decoding starts, so a bad digit throws without producing any
  // bytes.
  for (const char c : hex) {
    if (DigitValue(c) < 0) throw std::invalid_argument("invalid hex digit");
  }
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // Each pair is high digit times 16 plus low digit: "a7" gives 10*16+7 = 167.
    bytes += static_cast<char>(DigitValue(hex[i]) * 16 + DigitValue(hex[i + 1]));
  }
  return bytes;
}

std::optional<std::string> HexTextProblem(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    return fmt::format("it has an odd number of characters ({}), but every byte takes two",
                       hex.size());
  }
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (DigitValue(hex[i]) >= 0) continue;
    const auto c = static_cast<unsigned char>(hex[i]);
    // A byte that isn't printable is shown as hex so the message stays readable. Positions count
    // from 1.
    const std::string shown =
        std::isprint(c) ? fmt::format("'{}'", hex[i]) : fmt::format("byte 0x{:02X}", c);
    return fmt::format("the character {} at position {} is not a hex digit (0-9, A-F)", shown,
                       i + 1);
  }
  return std::nullopt;
}

}  // namespace dalvex
