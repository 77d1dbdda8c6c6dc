#include "database/connection_string.h"

#include <fmt/format.h>

#include <cctype>

namespace dalvex {
namespace {

bool StartsPasswordKey(std::string_view text, std::size_t at) {
  constexpr std::string_view kKey = "pwd=";
  if (text.size() - at < kKey.size()) return false;
  for (std::size_t i = 0; i < kKey.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != kKey[i]) return false;
  }
  // Only a whole key: at the start or after the ";" that ends the attribute before it.
  return at == 0 || text[at - 1] == ';' || text[at - 1] == ' ';
}

// Where the attribute value that starts at `at` ends: after its closing brace ("}}" is a
// brace inside), or at the next ";".
std::size_t ValueEnd(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '{') {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] != '}') continue;
      if (i + 1 < text.size() && text[i + 1] == '}') {
        ++i;
        continue;
      }
      return i + 1;
    }
    return text.size();
  }
  const std::size_t semicolon = text.find(';', at);
  return semicolon == std::string_view::npos ? text.size() : semicolon;
}

}  // namespace

std::string HidePasswordAttributes(std::string_view text) {
  std::string hidden;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!StartsPasswordKey(text, at)) continue;
    const std::size_t value = at + 4;
    const std::size_t end = ValueEnd(text, value);
    hidden.append(text.substr(copied, value - copied)).append("***");
    copied = end;
    at = end > 0 ? end - 1 : 0;
  }
  return hidden.append(text.substr(copied));
}

std::string ConnectionAttributeValue(std::string_view value) {
  const bool needs_braces = value.find_first_of(";{}") != std::string_view::npos ||
                            (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needs_braces) return std::string(value);
  std::string braced = "{";
  for (const char c : value) {
    braced += c;
    if (c == '}') braced += '}';
  }
  braced += '}';
  return braced;
}

ConnectionStrings ComposeConnectionString(std::string_view dsn, std::string_view user,
                                          std::string_view password) {
  std::string base = dsn.starts_with("DSN=") ? std::string(dsn) : fmt::format("DSN={};", dsn);
  ConnectionStrings strings{base, HidePasswordAttributes(base)};
  if (user.empty()) return strings;
  // Without it the user name would run on as part of the last attribute of the base.
  if (!base.ends_with(';')) {
    strings.full += ';';
    strings.printable += ';';
  }
  const std::string uid = ConnectionAttributeValue(user);
  strings.full += fmt::format("Uid={};Pwd={};", uid, ConnectionAttributeValue(password));
  strings.printable += fmt::format("Uid={};", uid);
  return strings;
}

}  // namespace dalvex
