// Times as text, for SQL literals, values read from a database and the save stamp.
#pragma once

#include <cstdint>
#include <string>

namespace dalvex {

// The strftime pattern of every date-time text Dalvex writes or hands to a host.
inline constexpr const char* kDateTimePattern = "%Y-%m-%d %H:%M:%S";

// `seconds` since 1970 formatted with `pattern` in local time (honouring TZ), or in UTC. A
// negative time, a null pattern, or a text longer than 126 characters gives "".
std::string FormatLocalTime(std::int64_t seconds, const char* pattern);
std::string FormatUtcTime(std::int64_t seconds, const char* pattern);

}  // namespace dalvex
