/*
 * Converts database timestamps to epoch seconds, caching one hour per time kind so that rows of
 * the same hour skip the platform conversion.
 */
#include "database/civil_time.h"

#include <ctime>

#include "platform/clock.h"

namespace dalvex {
namespace {

std::optional<std::int64_t> Convert(const DbTimestamp& t, int minute, int second, bool local_time) {
  std::tm broken_down{};
  broken_down.tm_year = t.year - 1900;
  broken_down.tm_mon = t.month - 1;
  broken_down.tm_mday = t.day;
  broken_down.tm_hour = t.hour;
  broken_down.tm_min = minute;
  broken_down.tm_sec = second;
  return local_time ? platform::FromLocalTime(broken_down) : platform::FromUtcTime(broken_down);
}

}  // namespace

std::optional<std::int64_t> CivilTimeConverter::ToSeconds(const DbTimestamp& t, bool local_time) {
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 61) {
    return std::nullopt;
  }
  // Example: month 3, day 5, hour 14 gives key year×1000000 + 30514.
  const std::int64_t key =
      ((static_cast<std::int64_t>(t.year) * 100 + t.month) * 100 + t.day) * 100 + t.hour;
  // Separate caches let local and UTC conversions interleave without evicting each other.
  Hour& hour = local_time ? local_ : utc_;
  if (hour.key != key) {
    const std::optional<std::int64_t> start = Convert(t, 0, 0, local_time);
    const std::optional<std::int64_t> end = Convert(t, 59, 59, local_time);
    if (!start || !end) return Convert(t, t.minute, t.second, local_time);
    // uniform holds only when :59:59 lies exactly 3599 s after :00:00, so an hour cut or stretched
    // by an offset change is converted time by time.
    hour = {key, *start, *end - *start == 3599};
  }
  if (!hour.uniform) return Convert(t, t.minute, t.second, local_time);
  // Example: minute 12, second 30 gives start + 750.
  return hour.start + t.minute * 60 + t.second;
}

}  // namespace dalvex
