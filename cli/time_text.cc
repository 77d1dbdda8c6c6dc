/*
 * Turns typed times into seconds since 1970, and seconds back into text. ParseTime tries its forms
 * in a fixed order. All-digit text is read as epoch seconds. Next comes the relative form, through
 * ParseRelative. Last comes the calendar form: CutOffset removes any trailing Z or offset,
 * ParseCivil reads the fields, and IsOnCalendar checks them. A calendar time becomes seconds
 * through FromUtc when its zone is known, and otherwise through the C library's local zone in
 * FromLocal. ReadDuration serves both relative times and ParseStep, and the plug-in functions hold
 * results to 0 through kMaxPluginTime.
 */
#include "time_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <limits>
#include <optional>

#include "common/ascii_digit.h"
#include "errors.h"

namespace orsel_cli {
namespace {

// This is 2147483647, the largest 32-bit signed value; plug-in times and durations stay at or
// below it.
constexpr std::int64_t kMaxPluginTime = std::numeric_limits<std::int32_t>::max();

struct CivilTime {
  int year, month, day, hour, minute, second;
};

// Exactly `width` digits at `pos`.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t width) {
  // Too short a text fails here, which is what lets ParseCivil index fixed positions after each
  // successful call.
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (!dalvex::IsAsciiDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The fields of "YYYY-MM-DD[( |T)HH:MM[:SS]]"; see IsOnCalendar.
std::optional<CivilTime> ParseCivil(std::string_view text) {
  CivilTime c{};
  auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  // Reading the day succeeds only when there are at least 10 characters, so text[4] and text[7]
  // are in range when they are checked.
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  c.year = *year;
  c.month = *month;
  c.day = *day;
  // Exactly 10 characters is a date alone, which means midnight, since c starts zeroed.
  if (text.size() != 10) {
    if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
    auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2);
    if (!hour || !minute || text[13] != ':') return std::nullopt;
    c.hour = *hour;
    c.minute = *minute;
    // Only lengths 10, 16 and 19 get through: 16 has no seconds, and 17, 18 or more than 19 fail
    // below.
    if (text.size() == 19) {
      auto second = Digits(text, 17, 2);
      if (!second || text[16] != ':') return std::nullopt;
      c.second = *second;
    } else if (text.size() != 16) {
      return std::nullopt;
    }
  }
  return c;
}

std::chrono::year_month_day Date(const CivilTime& c) {
  return {std::chrono::year(c.year), std::chrono::month(static_cast<unsigned>(c.month)),
          std::chrono::day(static_cast<unsigned>(c.day))};
}

bool IsOnCalendar(const CivilTime& c) {
  // Date(c).ok() refuses month 13 and 2023-02-29. The fields are digits and cannot be negative, so
  // 24:00 and a leap second of 60 are refused.
  return c.month >= 1 && c.day >= 1 && Date(c).ok() && c.hour <= 23 && c.minute <= 59 &&
         c.second <= 59;
}

std::tm ToTm(const CivilTime& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  return tm;
}

bool SameFields(const std::tm& a, const CivilTime& c) {
  return a.tm_year == c.year - 1900 && a.tm_mon == c.month - 1 && a.tm_mday == c.day &&
         a.tm_hour == c.hour && a.tm_min == c.minute && a.tm_sec == c.second;
}

// The local zone is the C library's (TZ included), which <chrono> of this compiler cannot
// name. mktime alone picks either side of a repeated hour and moves a skipped one; trying both
// daylight-saving flags and keeping only exact round trips makes both cases explicit.
std::optional<std::int64_t> FromLocal(const CivilTime& c) {
  std::optional<std::int64_t> earliest;
  // In a repeated hour, both flags round-trip to instants an hour apart, and the smaller one is
  // kept. In a skipped hour, neither round-trips, so the result is nullopt.
  for (int is_dst : {0, 1}) {
    std::tm tm = ToTm(c);
    tm.tm_isdst = is_dst;
    const std::time_t t = std::mktime(&tm);
    std::tm back{};
    if (localtime_r(&t, &back) == nullptr || !SameFields(back, c)) continue;
    if (!earliest || t < *earliest) earliest = t;
  }
  return earliest;
}

std::int64_t FromUtc(const CivilTime& c) {
  const std::chrono::sys_seconds time =
      std::chrono::sys_days(Date(c)) + std::chrono::hours(c.hour) + std::chrono::minutes(c.minute) +
      std::chrono::seconds(c.second);
  // No zone enters here: 1970-01-02 00:00:00 gives 86400.
  return time.time_since_epoch().count();
}

[[noreturn]] void Bad(std::string_view what, std::string_view text, std::string_view why) {
  throw UsageError(fmt::format("{} \"{}\": {}", what, text, why));
}

// Two flags keep a malformed text apart from one that is too large, so each caller can give each
// case its own message.
struct Duration {
  bool well_formed = false;  // digits, then a unit if one is required
  bool in_range = false;     // at most kMaxPluginTime seconds
  std::int64_t seconds = 0;
};

// Whole seconds, optionally followed by "s", "m", "h" or "d".
Duration ReadDuration(std::string_view text, bool unit_required) {
  Duration duration;
  std::int64_t unit = 0;
  std::string_view digits = text;
  // A final non-digit must be one of the four units; any other letter leaves unit at 0, and the
  // text is malformed.
  if (!digits.empty() && !dalvex::IsAsciiDigit(digits.back())) {
    switch (digits.back()) {
      case 's':
        unit = 1;
        break;
      case 'm':
        unit = 60;
        break;
      case 'h':
        unit = 3600;
        break;
      case 'd':
        unit = 86400;
        break;
    }
    if (unit == 0) return duration;
    digits.remove_suffix(1);
  } else if (!unit_required) {
    unit = 1;
  }
  if (unit == 0 || digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return duration;
  }
  // Set before the range check, so a digit string too long for int64 reports as out of range
  // rather than malformed.
  duration.well_formed = true;
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc() || end != digits.data() + digits.size() ||
      count > kMaxPluginTime / unit) {
    return duration;
  }
  duration.in_range = true;
  duration.seconds = count * unit;
  return duration;
}

// "now", "now-1h", "-1h", "+30m"; nullopt when `text` is none of these forms.
std::optional<std::int64_t> ParseRelative(std::string_view text, std::string_view what,
                                          std::int64_t now) {
  std::string_view rest = text;
  // Without "now", the text must start with a sign. "now" followed by anything other than a sign
  // returns nullopt, and the calendar forms are tried next.
  if (rest.substr(0, 3) == "now") {
    rest.remove_prefix(3);
    if (rest.empty()) return now;
  }
  if (rest.empty() || (rest.front() != '-' && rest.front() != '+')) return std::nullopt;
  const bool before = rest.front() == '-';
  rest.remove_prefix(1);
  // Once a sign is seen, the text is committed to the relative form, so a bad duration throws here
  // instead of falling through to the calendar forms.
  const Duration duration = ReadDuration(rest, /*unit_required=*/true);
  if (!duration.well_formed) {
    Bad(what, text,
        "a time relative to now is a whole number with a unit: s, m, h or d (e.g. -90s, -1h, "
        "now-2d)");
  }
  if (!duration.in_range) Bad(what, text, "at most 2147483647 seconds from now");
  // The result may be negative or beyond the plug-in's range; ParsePluginTime refuses those.
  return before ? now - duration.seconds : now + duration.seconds;
}

// The seconds east of UTC of a final "+HH:MM", "-HH:MM", "+HHMM" or "-HHMM" after a time of
// day, which is cut off `text`; nullopt, and `text` as it was, when there is none.
std::optional<int> CutOffset(std::string_view& text, std::string_view what,
                             std::string_view whole) {
  // Only after "YYYY-MM-DD HH:MM", so that the dashes of the date are never taken for a sign.
  constexpr std::size_t kShortest = 16;
  // The colon form is tried first. For "2024-03-01 06:00:00+0200", its last six characters start
  // with a digit and are skipped, and the five-character "+0200" is read instead.
  for (const std::size_t length : {std::size_t{6}, std::size_t{5}}) {
    // With the 16 characters of "YYYY-MM-DD HH:MM" required before the offset, a date alone is
    // never long enough to be cut.
    if (text.size() < kShortest + length) continue;
    const std::string_view offset = text.substr(text.size() - length);
    if (offset[0] != '+' && offset[0] != '-') continue;
    const std::size_t minute_pos = length == 6 ? 4 : 3;
    const auto hours = Digits(offset, 1, 2), minutes = Digits(offset, minute_pos, 2);
    // A sign in the right place commits the text to an offset, so "-5:30" after a time throws
    // instead of being passed on as part of the time.
    if (!hours || !minutes || (length == 6 && offset[3] != ':')) {
      Bad(what, whole, "expected a UTC offset such as \"+02:00\" or \"-0530\"");
    }
    if (*hours > 23 || *minutes > 59) Bad(what, whole, "there is no such UTC offset");
    text.remove_suffix(length);
    const int seconds = *hours * 3600 + *minutes * 60;
    // "+05:45" gives 20700, and "-0530" gives -19800.
    return offset[0] == '-' ? -seconds : seconds;
  }
  return std::nullopt;
}

}  // namespace

std::int64_t ParseTime(std::string_view text, Zone zone, std::string_view what, std::int64_t now) {
  // Tried first, so "20240301" is read as seconds since 1970, not as a date.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size())
      Bad(what, text, "too many seconds");
    return seconds;
  }
  if (const std::optional<std::int64_t> relative = ParseRelative(text, what, now)) return *relative;
  std::string_view civil_text = text;
  std::optional<int> offset;
  // A final Z means offset 0 and is not combined with an offset, so "...+02:00Z" fails in
  // ParseCivil.
  if (!civil_text.empty() && civil_text.back() == 'Z') {
    civil_text.remove_suffix(1);
    offset = 0;
  } else {
    offset = CutOffset(civil_text, what, text);
  }
  const std::optional<CivilTime> civil = ParseCivil(civil_text);
  if (!civil) {
    Bad(what, text,
        "expected a date and time such as \"2024-03-01 06:00:00\", \"2024-03-01 06:00\" or "
        "\"2024-03-01\" (\"Z\" or an offset such as \"+02:00\" may follow the time), \"now\", "
        "a time before now such as \"-1h\" or \"now-30m\", or seconds since 1970");
  }
  if (!IsOnCalendar(*civil)) Bad(what, text, "there is no such day or time of day");
  // Local 06:00 at +02:00 is 04:00 UTC, so the offset is subtracted from the fields read as if
  // they were UTC.
  if (offset) return FromUtc(*civil) - *offset;
  if (zone == Zone::kUtc) return FromUtc(*civil);
  const std::optional<std::int64_t> seconds = FromLocal(*civil);
  if (!seconds) Bad(what, text, "that local time does not exist (the clocks skip it)");
  return *seconds;
}

std::int64_t ParseTime(std::string_view text, Zone zone, std::string_view what) {
  return ParseTime(text, zone, what, std::time(nullptr));
}

std::int32_t ParsePluginTime(std::string_view text, Zone zone, std::string_view what,
                             std::int64_t now) {
  const std::int64_t seconds = ParseTime(text, zone, what, now);
  // Negative values come from relative times or offsets that reach before 1970, such as
  // "1970-01-01 00:30+01:00".
  if (seconds < 0 || seconds > kMaxPluginTime) {
    Bad(what, text,
        "the plug-in takes times from 1970-01-01 00:00:00 to 2038-01-19 03:14:07 UTC only");
  }
  return static_cast<std::int32_t>(seconds);
}

std::int32_t ParsePluginTime(std::string_view text, Zone zone, std::string_view what) {
  return ParsePluginTime(text, zone, what, std::time(nullptr));
}

std::int32_t PluginNow() {
  const std::int64_t now = std::time(nullptr);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(now, 0, kMaxPluginTime));
}

std::string FormatTime(std::int64_t seconds, Zone zone, const char* pattern) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  const bool ok =
      zone == Zone::kUtc ? gmtime_r(&t, &tm) != nullptr : localtime_r(&t, &tm) != nullptr;
  if (!ok) return "";
  char buffer[64];
  // strftime returns 0 when the text does not fit in 64 bytes, which also makes the result empty.
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, length);
}

std::string FormatTime(std::int64_t seconds, Zone zone) {
  return FormatTime(seconds, zone, "%Y-%m-%d %H:%M:%S");
}

std::int64_t UtcOffset(std::int64_t seconds, Zone zone) {
  if (zone == Zone::kUtc) return 0;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // tm_gmtoff holds the seconds east of UTC at that instant; a failed conversion gives 0.
  return localtime_r(&t, &tm) != nullptr ? tm.tm_gmtoff : 0;
}

std::string FormatUtcOffset(std::int64_t east) {
  // Keeps whole minutes only and drops any spare seconds: -12600 gives 210 minutes, shown as
  // "-03:30".
  const std::int64_t minutes = (east < 0 ? -east : east) / 60;
  return fmt::format("{}{:02}:{:02}", east < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string FormatTimeWithOffset(std::int64_t seconds, Zone zone) {
  const std::string text = FormatTime(seconds, zone, "%Y-%m-%dT%H:%M:%S");
  if (text.empty()) return text;
  return text + (zone == Zone::kUtc ? "Z" : FormatUtcOffset(UtcOffset(seconds, zone)));
}

std::int32_t ParseStep(std::string_view text, std::string_view what) {
  // The unit is optional here, so "10" and "10s" are both 10 seconds, and "1m" is 60.
  const Duration step = ReadDuration(text, /*unit_required=*/false);
  if (!step.well_formed) {
    Bad(what, text, "expected whole seconds, or a number followed by s, m, h or d (e.g. 10s, 1m)");
  }
  if (!step.in_range) Bad(what, text, "a step is at most 2147483647 seconds");
  return static_cast<std::int32_t>(step.seconds);
}

}  // namespace orsel_cli
