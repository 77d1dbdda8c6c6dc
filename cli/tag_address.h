// How a tag is named on the command line: "NODE/TAG".
//
// The address is cut at the first "/" that is not escaped, so a tag name may hold "/" as it
// stands ("ODBCProcess/Line 2/Flow" is tag "Line 2/Flow" of node "ODBCProcess"). A backslash
// escapes the next character: "\/" is a "/" (needed only in a node name), "\\" a backslash,
// and "\=" an "=" (needed only in the tag of a TAG=VALUE argument).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace orsel_cli {

struct TagAddress {
  std::string node;
  std::string tag;

  bool operator==(const TagAddress&) const = default;
};

// Throws UsageError for a missing "/", an empty node or tag, or a backslash before any
// character other than "/", "\" or "=".
TagAddress ParseTagAddress(std::string_view text);

// The text that ParseTagAddress reads back as `address`: backslashes doubled, and "/" escaped
// in the node name.
std::string FormatTagAddress(const TagAddress& address);

// "NODE/TAG=VALUE", cut at the first "=" that is not escaped; the value is taken as it stands.
// Throws UsageError as ParseTagAddress does, or for a missing "=".
std::pair<TagAddress, std::string> ParseAssignment(std::string_view text);

}  // namespace orsel_cli
