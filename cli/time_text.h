// Times on the command line and in the output: local wall-clock time by default, UTC on request,
// shown as "YYYY-MM-DD HH:MM:SS", and with their offset where a program reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orsel_cli {

enum class Zone { kLocal, kUtc };

// The forms ParseTime reads, for the help of options that take a time.
inline constexpr const char* kTimeForms =
    "'2024-03-01 06:00:00' (local, or UTC with --utc; a final Z or an offset such as +02:00 "
    "says the zone), now, a time before now such as -1h or now-30m, or seconds since 1970";

// Reads a time as a person types it:
// - "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD" (midnight), with "T" allowed in
//   place of the blank: local time in `zone`; a final "Z" or a UTC offset ("+02:00", "-0530")
//   after the time of day says which zone it is, whatever `zone` says;
// - "now", a time before or after it ("-1h", "-30m", "-2d", "-90s", "+1h", "now-1h"), where
//   `now` is the current time in seconds since 1970;
// - a whole number of seconds since 1970-01-01 00:00:00 UTC.
// A local time that the clocks skip is refused; one that they pass twice means the earlier
// instant. Throws UsageError naming `what` (e.g. "--from").
std::int64_t ParseTime(std::string_view text, Zone zone, std::string_view what, std::int64_t now);
// As above, with the clock's current time as `now`.
std::int64_t ParseTime(std::string_view text, Zone zone, std::string_view what);

// As ParseTime, and also within the range the plug-in accepts: 0 to 2^31 - 1.
std::int32_t ParsePluginTime(std::string_view text, Zone zone, std::string_view what,
                             std::int64_t now);
std::int32_t ParsePluginTime(std::string_view text, Zone zone, std::string_view what);

// Now, as the plug-in takes times; after 2038-01-19 03:14:07 UTC, that last time it can take.
std::int32_t PluginNow();

// "2024-03-01 06:00:00"; "" when the zone's calendar cannot show the instant.
std::string FormatTime(std::int64_t seconds, Zone zone);
// As strftime's `pattern` shows the instant on the zone's calendar; "" as above.
std::string FormatTime(std::int64_t seconds, Zone zone, const char* pattern);

// Seconds east of UTC at that instant in the zone: 0 for UTC.
std::int64_t UtcOffset(std::int64_t seconds, Zone zone);
// "+05:45", "-03:30", "+00:00".
std::string FormatUtcOffset(std::int64_t east);

// With the zone's offset, so that a program reading it needs no other clue:
// "2024-03-01T11:45:00+05:45" in local time, "2024-03-01T06:00:00Z" in UTC.
std::string FormatTimeWithOffset(std::int64_t seconds, Zone zone);

// A step between samples: whole seconds, optionally followed by "s", "m", "h" or "d", at most
// 2^31 - 1 seconds. Throws UsageError naming `what`.
std::int32_t ParseStep(std::string_view text, std::string_view what);

}  // namespace orsel_cli
