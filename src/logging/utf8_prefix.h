// Cutting UTF-8 text without splitting a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace dalvex {

// The longest beginning of `text` of at most `max_bytes` bytes that ends between characters.
inline std::string_view Utf8Prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Continuation bytes (10xxxxxx) belong to the character that starts before them.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace dalvex
