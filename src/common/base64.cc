/*
 * Encodes bytes as standard Base64 with '=' padding, three input bytes to four output characters.
 */
#include "common/base64.h"

#include <cstdint>

namespace dalvex {

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Every group of three bytes, including a partial last one, yields four characters: 4 bytes
  // reserve (4+2)/3*4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Going through unsigned char keeps bytes at or above 0x80 from sign-extending into the group.
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    // A final group of one byte gives two digits and "=="; of two bytes, three digits and "=".
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

}  // namespace dalvex
