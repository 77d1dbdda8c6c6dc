#include "database/row_walker.h"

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

}  // namespace dalvex
