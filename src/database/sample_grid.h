// The time points of a historical read.
#pragma once

#include <cstdint>
#include <vector>

namespace dalvex {

// `count` (at least 1) points from `start`, `step` seconds apart; a step of 0 puts them all at
// the start.
struct SampleGrid {
  std::int64_t start = 0;
  std::int64_t step = 0;
  std::uint32_t count = 1;

  std::int64_t Time(std::uint32_t i) const { return start + std::int64_t{i} * step; }
  std::int64_t Last() const { return Time(count - 1); }
  // One step past the last point: the period a read asks for rows ends here (included), so
  // that a row a fraction of a second after the last point, read in whole seconds, still
  // counts at it.
  std::int64_t End() const { return start + std::int64_t{count} * step; }

  std::vector<std::int64_t> Times() const {
    std::vector<std::int64_t> times(count);
    for (std::uint32_t i = 0; i < count; ++i) times[i] = Time(i);
    return times;
  }
};

}  // namespace dalvex
