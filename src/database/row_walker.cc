#include "database/row_walker.h"

#include <optional>

#include "database/field_readers.h"
#include "database/result_set.h"

namespace dalvex {

void WalkRows(ResultSet& rows, std::span<const std::int64_t> sample_times, std::size_t first_sample,
              RowPlacement& placement, bool use_local_time) {
  const std::size_t n = sample_times.size();
  if (first_sample >= n) return;
  std::size_t r = first_sample;
  if (r > 0) placement.Hold(r - 1, r);
  placement.Begin(rows);
  for (; !rows.IsEOF(); rows.MoveNext()) {
    const std::int64_t t = ReadFieldTime(rows, 0, use_local_time);
    if (t <= 0) continue;
    while (t > sample_times[r]) {
      if (++r == n) return;
      placement.Hold(r - 1, r);
    }
    placement.Place(rows, r);
  }
  for (++r; r < n; ++r) placement.Hold(r - 1, r);
}

void WalkIntervals(std::span<const TimeInterval> rows, std::span<const std::int64_t> sample_times,
                   const std::function<void(std::size_t sample, std::size_t row)>& place) {
  std::size_t next = 0;  // the first row not yet taken
  std::optional<std::size_t> current;
  for (std::size_t sample = 0; sample < sample_times.size(); ++sample) {
    const std::int64_t t = sample_times[sample];
    // Take the next row while it has started by t and the current one no longer holds: none
    // yet, stopped at or before t, or running (a later start ends a batch left running).
    while (next < rows.size() && rows[next].start <= t && (!current || rows[*current].stop <= t)) {
      current = next++;
    }
    if (!current) continue;
    const TimeInterval& row = rows[*current];
    if (row.start <= t && (row.stop < 0 || t < row.stop)) place(sample, *current);
  }
}

}  // namespace dalvex
