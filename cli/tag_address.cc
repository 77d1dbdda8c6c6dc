/*
 * Parses and formats NODE/TAG addresses and NODE/TAG=VALUE arguments. ParseTagAddress runs three
 * passes over the text: CheckEscapes refuses misplaced backslashes, FindUnescaped finds the cut,
 * and Unescape removes the escaping backslashes from each part. FindUnescaped and Unescape both
 * step over the character after a backslash, so they agree on which characters are escaped.
 */
#include "tag_address.h"

#include <fmt/format.h>

#include "errors.h"

namespace orsel_cli {
namespace {

constexpr std::string_view kAddressHelp =
    "a tag is written NODE/TAG; write \"\\/\" for a \"/\" in a node name, \"\\\\\" for a "
    "backslash";

// Throws unless every backslash comes before "/", "\" or "=".
void CheckEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (i + 1 == text.size() || (text[i + 1] != '/' && text[i + 1] != '\\' && text[i + 1] != '='))
      throw UsageError(fmt::format("tag \"{}\": a backslash must come before /, \\ or = ({})", text,
                                   kAddressHelp));
    // Steps over the escaped character, so in "\\/" the second backslash does not escape the
    // slash.
    ++i;
  }
}

// The position of the first `separator` that no backslash escapes, or npos.
std::size_t FindUnescaped(std::string_view text, char separator) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // An escaped character is never taken as a separator: in "a\/b/c" the cut falls at index 4,
      // giving node "a/b" and tag "c".
      ++i;
    } else if (text[i] == separator) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end is kept, but ParseTagAddress never passes one, because
    // CheckEscapes throws first.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace

TagAddress ParseTagAddress(std::string_view text) {
  CheckEscapes(text);
  const std::size_t slash = FindUnescaped(text, '/');
  // A slash at index 0 means an empty node; a slash at the last index means an empty tag.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size())
    throw UsageError(fmt::format("tag \"{}\": {}", text, kAddressHelp));
  return {Unescape(text.substr(0, slash)), Unescape(text.substr(slash + 1))};
}

std::string FormatTagAddress(const TagAddress& address) {
  std::string out;
  for (char c : address.node) {
    // Only the node needs "/" escaped, since the first unescaped "/" is the cut and any later ones
    // belong to the tag.
    if (c == '\\' || c == '/') out += '\\';
    out += c;
  }
  out += '/';
  for (char c : address.tag) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::pair<TagAddress, std::string> ParseAssignment(std::string_view text) {
  // Searches the raw text, so "N/T\=x=5" is cut at the second "=", giving tag "T=x" and value "5";
  // the value is not unescaped.
  const std::size_t equals = FindUnescaped(text, '=');
  if (equals == std::string_view::npos)
    throw UsageError(fmt::format("\"{}\": expected NODE/TAG=VALUE", text));
  return {ParseTagAddress(text.substr(0, equals)), std::string(text.substr(equals + 1))};
}

}  // namespace orsel_cli
