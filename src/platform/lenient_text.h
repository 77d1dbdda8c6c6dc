// Numbers and names as people type them: into the configuration file, or as database text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dalvex {

// Leading white space, an optional sign, then decimal digits up to the first other character;
// text without leading digits gives 0. Values beyond the type's range stop at its limit, so a
// long run of digits can never wrap around into a small or negative number.
std::int32_t ParseLenientInt32(std::string_view text);
std::int64_t ParseLenientInt64(std::string_view text);

// Without leading and trailing space, tab, line feed, vertical tab, form feed and carriage
// return.
std::string_view TrimWhiteSpace(std::string_view text);

// Equal apart from the case of ASCII letters, as dialect names and unquoted SQL names compare.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Whether `text` contains `part` (lower case) apart from the case of ASCII letters, as driver
// and server names are told apart.
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

}  // namespace dalvex
