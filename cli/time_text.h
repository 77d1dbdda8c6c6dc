// Times on the command line and in the output: local wall-clock time by default, UTC on request,
// always as "YYYY-MM-DD HH:MM:SS".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orsel_cli {

enum class Zone { kLocal, kUtc };

// Reads "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD" (midnight), with "T" allowed
// in place of the blank and a final "Z" marking the text as UTC whatever `zone` says; or a
// whole number of seconds since 1970-01-01 00:00:00 UTC. A local time that the clocks skip
// is refused; one that they pass twice means the earlier instant. Throws UsageError naming
// `what` (e.g. "--from").
std::int64_t ParseTime(std::string_view text, Zone zone, std::string_view what);

// As ParseTime, and also within the range the plug-in accepts: 0 to 2^31 - 1.
std::int32_t ParsePluginTime(std::string_view text, Zone zone, std::string_view what);

// Now, as the plug-in takes times; after 2038-01-19 03:14:07 UTC, that last time it can take.
std::int32_t PluginNow();

// "2024-03-01 06:00:00"; "" when the zone's calendar cannot show the instant.
std::string FormatTime(std::int64_t seconds, Zone zone);

// A step between samples: whole seconds, optionally followed by "s", "m", "h" or "d", at most
// 2^31 - 1 seconds. Throws UsageError naming `what`.
std::int32_t ParseStep(std::string_view text, std::string_view what);

}  // namespace orsel_cli
