#include "time_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>
#include <optional>

#include "errors.h"

namespace orsel_cli {
namespace {

constexpr std::int64_t kMaxPluginTime = std::numeric_limits<std::int32_t>::max();

struct CivilTime {
  int year, month, day, hour, minute, second;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly `width` digits at `pos`.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The fields of "YYYY-MM-DD[( |T)HH:MM[:SS]]"; see IsOnCalendar.
std::optional<CivilTime> ParseCivil(std::string_view text) {
  CivilTime c{};
  auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  c.year = *year;
  c.month = *month;
  c.day = *day;
  if (text.size() != 10) {
    if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
    auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2);
    if (!hour || !minute || text[13] != ':') return std::nullopt;
    c.hour = *hour;
    c.minute = *minute;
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

bool IsOnCalendar(const CivilTime& c) {
  return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= DaysInMonth(c.year, c.month) &&
         c.hour <= 23 && c.minute <= 59 && c.second <= 59;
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

// mktime alone picks either side of a repeated hour and moves a skipped one; trying both
// daylight-saving flags and keeping only exact round trips makes both cases explicit.
std::optional<std::int64_t> FromLocal(const CivilTime& c) {
  std::optional<std::int64_t> earliest;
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
  std::tm tm = ToTm(c);
  return timegm(&tm);
}

[[noreturn]] void Bad(std::string_view what, std::string_view text, std::string_view why) {
  throw UsageError(fmt::format("{} \"{}\": {}", what, text, why));
}

}  // namespace

std::int64_t ParseTime(std::string_view text, Zone zone, std::string_view what) {
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size())
      Bad(what, text, "too many seconds");
    return seconds;
  }
  std::string_view civil_text = text;
  if (!civil_text.empty() && civil_text.back() == 'Z') {
    civil_text.remove_suffix(1);
    zone = Zone::kUtc;
  }
  const std::optional<CivilTime> civil = ParseCivil(civil_text);
  if (!civil) {
    Bad(what, text,
        "expected a date and time such as \"2024-03-01 06:00:00\", \"2024-03-01 06:00\" or "
        "\"2024-03-01\", or seconds since 1970");
  }
  if (!IsOnCalendar(*civil)) Bad(what, text, "there is no such day or time of day");
  if (zone == Zone::kUtc) return FromUtc(*civil);
  const std::optional<std::int64_t> seconds = FromLocal(*civil);
  if (!seconds) Bad(what, text, "that local time does not exist (the clocks skip it)");
  return *seconds;
}

std::int32_t ParsePluginTime(std::string_view text, Zone zone, std::string_view what) {
  const std::int64_t seconds = ParseTime(text, zone, what);
  if (seconds < 0 || seconds > kMaxPluginTime) {
    Bad(what, text,
        "the plug-in takes times from 1970-01-01 00:00:00 to 2038-01-19 03:14:07 UTC only");
  }
  return static_cast<std::int32_t>(seconds);
}

std::int32_t PluginNow() {
  const std::int64_t now = std::time(nullptr);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(now, 0, kMaxPluginTime));
}

std::string FormatTime(std::int64_t seconds, Zone zone) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  const bool ok =
      zone == Zone::kUtc ? gmtime_r(&t, &tm) != nullptr : localtime_r(&t, &tm) != nullptr;
  if (!ok) return "";
  char buffer[64];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buffer, length);
}

std::int32_t ParseStep(std::string_view text, std::string_view what) {
  std::int64_t unit = 1;
  std::string_view digits = text;
  if (!digits.empty() && !IsDigit(digits.back())) {
    switch (digits.back()) {
      case 's':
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
      default:
        unit = 0;
    }
    digits.remove_suffix(1);
  }
  if (unit == 0 || digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    Bad(what, text, "expected whole seconds, or a number followed by s, m, h or d (e.g. 10s, 1m)");
  }
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc() || end != digits.data() + digits.size() ||
      count > kMaxPluginTime / unit) {
    Bad(what, text, "a step is at most 2147483647 seconds");
  }
  return static_cast<std::int32_t>(count * unit);
}

}  // namespace orsel_cli
