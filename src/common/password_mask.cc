#include "common/password_mask.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace dalvex {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Where the value of a password attribute whose key starts at `at` begins (after "=" and any
// blanks); npos when no password key starts there.
std::size_t PasswordValueStart(std::string_view text, std::size_t at) {
  static constexpr std::array<std::string_view, 2> kKeys = {"pwd", "password"};
  for (const std::string_view key : kKeys) {
    if (text.size() - at < key.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < key.size(); ++i) same = Lower(text[at + i]) == key[i];
    if (!same) continue;
    std::size_t i = at + key.size();
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i;
  }
  return std::string_view::npos;
}

// A key may start here: at the start, after the ";" that ends the attribute before it, or
// after a blank (driver messages quote connection strings inside sentences).
bool AtKeyBoundary(std::string_view text, std::size_t at) {
  return at == 0 || text[at - 1] == ';' || IsBlank(text[at - 1]);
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

// Where the value that starts at `at` ends: at the ";" or line end after its closing brace, or for
// an unbraced value at the first ";" that a further attribute follows, or at the end of the line.
std::size_t ValueEnd(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '{') {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] != '}') continue;
      if (i + 1 < text.size() && text[i + 1] == '}') {
        ++i;
        continue;
      }
      return std::min(text.find_first_of(";\n", i), text.size());
    }
    return text.size();
  }
  const std::size_t line_end = std::min(text.find('\n', at), text.size());
  for (std::size_t i = at;;) {
    const std::size_t semicolon = text.find(';', i);
    if (semicolon >= line_end) return line_end;
    const std::string_view rest = text.substr(semicolon + 1, line_end - semicolon - 1);
    if (rest.empty() || StartsAttribute(rest.substr(0, rest.find(';')))) return semicolon;
    i = semicolon + 1;
  }
}

}  // namespace

std::string HidePasswordAttributes(std::string_view text) {
  std::string hidden;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!AtKeyBoundary(text, at)) continue;
    const std::size_t value = PasswordValueStart(text, at);
    if (value == std::string_view::npos) continue;
    const std::size_t end = ValueEnd(text, value);
    hidden.append(text.substr(copied, value - copied)).append("***");
    copied = end;
    at = end > 0 ? end - 1 : 0;
  }
  return hidden.append(text.substr(copied));
}

}  // namespace dalvex
