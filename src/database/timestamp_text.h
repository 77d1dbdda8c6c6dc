// Date-times held in text columns, read by this library's own rules rather than by a driver's
// conversion.
#pragma once

#include <optional>
#include <string_view>

#include "database/db_value.h"

namespace dalvex {

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS", either with an optional fraction of up to 9
// digits (kept in nanoseconds), or "YYYY-MM-DD" alone for midnight; blanks may surround it.
// Nothing for any other text, for a day its month does not have and for a time past 23:59:59.
std::optional<DbTimestamp> ParseTimestampText(std::string_view text);
std::optional<DbTimestamp> ParseTimestampText(std::u16string_view text);

}  // namespace dalvex
