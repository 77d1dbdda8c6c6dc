// The walk of time-ordered rows over the sample times of a historical read, and the
// placement that decides where each row's values land.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace dalvex {

class ResultSet;

// Where the values of rows go. The walker decides at which sample a row's values hold; a
// placement knows the layout of the rows and of the result (one column per tag, a column that
// names the tag, one series per tag, ...).
class RowPlacement {
 public:
  virtual ~RowPlacement() = default;
  // How many columns every row must have.
  virtual std::size_t ColumnsNeeded() const = 0;
  // The rows of `result` are about to be placed; called once per result, before any Place.
  virtual void Begin(ResultSet& result) = 0;
  // The values of the current row of `result` hold at `sample`. A later row placed at the
  // same sample replaces them.
  virtual void Place(ResultSet& result, std::size_t sample) = 0;
  // `to` has no row of its own: it holds what `from` (the sample before it) holds.
  virtual void Hold(std::size_t from, std::size_t to) = 0;
};

// Places the rows of `rows`, ascending by the time in column 0, onto `sample_times` (ascending)
// from `first_sample` on: a row lies at the first sample at or after its time, and the last
// row of each sample wins; a sample without a row holds the sample before it (also
// `first_sample` itself, from the sample before it, which the caller has filled). Rows whose
// time is NULL, unreadable or not after 1970 are skipped; reading stops at the first row past
// the last sample. `use_local_time`: the database's times are local, else UTC.
void WalkRows(ResultSet& rows, std::span<const std::int64_t> sample_times, std::size_t first_sample,
              RowPlacement& placement, bool use_local_time);

// A row that holds over a stretch of time, as a batch does: from its start (included) to its
// stop (excluded); a negative stop means it has not stopped.
struct TimeInterval {
  std::int64_t start;
  std::int64_t stop;
};

// For each sample time, the row (index into `rows`, which are ordered by start) that holds at
// it: `place(sample, row)` for every sample that a row covers. The walk never falls behind:
// at each sample it reads on past rows that stopped at or before it, until a row covers the
// sample, the next row starts after it, or no row is left. A running row holds until a later
// row has started; of overlapping rows that have both stopped later, the earlier-starting one
// holds.
void WalkIntervals(std::span<const TimeInterval> rows, std::span<const std::int64_t> sample_times,
                   const std::function<void(std::size_t sample, std::size_t row)>& place);

}  // namespace dalvex
