// Timestamps read from a database as seconds since 1970.
#pragma once

#include <cstdint>
#include <optional>

#include "database/db_value.h"

namespace dalvex {

// Converts broken-down timestamps to seconds, in local time or in UTC. Rows of a time series
// mostly share their hour, so the start of the last hour is remembered: the calendar routine
// then runs about once per hour of data instead of once per row. An hour is only reused
// when its offset does not change inside it, so the result is the calendar routine's.
class CivilTimeConverter {
 public:
  // Nothing for fields out of range (month 0, hour 24, ...) or a time the calendar cannot
  // represent. Fractions of seconds are dropped.
  std::optional<std::int64_t> ToSeconds(const DbTimestamp& timestamp, bool local_time);

 private:
  struct Hour {
    std::int64_t key = -1;  // year, month, day and hour in one number; -1 for none
    std::int64_t start = 0;
    bool uniform = false;  // the offset is the same all through the hour
  };
  Hour local_;
  Hour utc_;
};

}  // namespace dalvex
