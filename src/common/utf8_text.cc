#include "common/utf8_text.h"

#include <fmt/format.h>

namespace dalvex {
namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The length of the well-formed character at the start of `text`, or 0 when it is not one.
// The ranges are those of the Unicode standard's table of well-formed byte sequences: the
// second byte's range excludes overlong forms, surrogates and code points above U+10FFFF.
std::size_t CharacterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // of the second byte
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || !InRange(byte(1), low, high)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!InRange(byte(i), 0x80, 0xBF)) return 0;
  }
  return length;
}

}  // namespace

std::optional<std::size_t> InvalidUtf8At(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = CharacterLength(text.substr(at));
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

std::optional<std::string> InvalidUtf8Problem(std::string_view text) {
  const std::optional<std::size_t> at = InvalidUtf8At(text);
  if (!at) return std::nullopt;
  return fmt::format("byte 0x{:02X} at position {}", static_cast<unsigned char>(text[*at]),
                     *at + 1);
}

std::optional<std::string> StatementTextProblem(std::string_view text) {
  if (std::optional<std::string> problem = InvalidUtf8Problem(text))
    return fmt::format("is not valid UTF-8 text ({})", *problem);
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    return fmt::format("holds a NUL character at position {}", nul + 1);
  return std::nullopt;
}

std::string ShowInvalidUtf8(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = CharacterLength(text);
    if (length == 0) {
      shown += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
    } else {
      shown.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return shown;
}

}  // namespace dalvex
