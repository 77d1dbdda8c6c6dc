#include "common/password_mask.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace dalvex {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsKeyCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// `word` is in lower case.
bool HoldsIgnoringCase(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [](char a, char b) { return Lower(a) == b; }) != text.end();
}

struct Attribute {
  bool secret = false;
  std::size_t value = 0;  // where the value begins, after "=" and any white space
};

// The attribute whose key starts at `at`; nothing when no key that "=" follows starts there.
std::optional<Attribute> AttributeAt(std::string_view text, std::size_t at) {
  if (at > 0 && IsKeyCharacter(text[at - 1])) return std::nullopt;
  std::size_t i = at;
  while (i < text.size() && IsKeyCharacter(text[i])) ++i;
  if (i == at) return std::nullopt;
  const std::string_view key = text.substr(at, i - at);
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i == text.size() || text[i] != '=') return std::nullopt;
  ++i;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return Attribute{LooksLikeSecretKey(key), i};
}

// Whether `piece` (the text after a ";") begins a further attribute: a key of letters,
// digits, blanks, "_" or "-", then "=".
bool StartsAttribute(std::string_view piece) {
  const std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  for (const char c : piece.substr(0, equals)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && !IsBlank(c) && c != '_' && c != '-')
      return false;
  }
  return true;
}

// Where the braced value that opens at `open` closes (at its "}"), or the end of the text.
std::size_t BraceClose(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '}') continue;
    if (i + 1 < text.size() && text[i + 1] == '}') {
      ++i;
      continue;
    }
    return i;
  }
  return text.size();
}

// Where the value that starts at `at` ends: at the ";" or line end after its closing brace, or for
// an unbraced value at the first ";" that a further attribute follows, or at the end of the line.
std::size_t ValueEnd(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '{')
    return std::min(text.find_first_of(";\n", BraceClose(text, at)), text.size());
  const std::size_t line_end = std::min(text.find('\n', at), text.size());
  for (std::size_t i = at;;) {
    const std::size_t semicolon = text.find(';', i);
    if (semicolon >= line_end) return line_end;
    const std::string_view rest = text.substr(semicolon + 1, line_end - semicolon - 1);
    if (rest.empty() || StartsAttribute(rest.substr(0, rest.find(';')))) return semicolon;
    i = semicolon + 1;
  }
}

// Where a value inside braces that close at `limit` ends: after its closing quote when it is
// quoted, else at the white space before the next "key=", or at the braces' end.
std::size_t InnerValueEnd(std::string_view text, std::size_t at, std::size_t limit) {
  if (at < limit && text[at] == '\'') {
    for (std::size_t i = at + 1; i < limit; ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '\'') {
        return i + 1;
      }
    }
    return limit;
  }
  for (std::size_t i = at; i < limit; ++i) {
    if (!IsSpace(text[i])) continue;
    std::size_t next = i;
    while (next < limit && IsSpace(text[next])) ++next;
    if (next < limit && AttributeAt(text, next)) return i;
    i = next;
  }
  return limit;
}

}  // namespace

bool LooksLikeSecretKey(std::string_view key) {
  return HoldsIgnoringCase(key, "pwd") || HoldsIgnoringCase(key, "pass");
}

std::string HidePasswordAttributes(std::string_view text) {
  std::string hidden;
  std::size_t copied = 0;
  std::size_t braces_end = 0;  // up to here, the text is inside another attribute's braces
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::optional<Attribute> attribute = AttributeAt(text, at);
    if (!attribute) continue;
    const std::size_t value = attribute->value;
    const bool inside = at < braces_end;
    if (!attribute->secret) {
      // The key is passed over character by character, none of which starts a key.
      if (!inside && value < text.size() && text[value] == '{')
        braces_end = BraceClose(text, value);
      continue;
    }
    const std::size_t end = inside ? InnerValueEnd(text, value, braces_end) : ValueEnd(text, value);
    hidden.append(text.substr(copied, value - copied)).append("***");
    copied = end;
    at = end - 1;
  }
  return hidden.append(text.substr(copied));
}

}  // namespace dalvex
