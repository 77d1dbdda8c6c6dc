/*
 * Checks WalkIntervals against a table of rows (start, stop) and rising samples, recording for
 * each sample the row that holds there.
 */
#include "database/row_walker.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace dalvex {
namespace {

// Which row holds at each sample; nothing where none does.
std::vector<std::optional<std::size_t>> Walk(const std::vector<TimeInterval>& rows,
                                             const std::vector<std::int64_t>& samples) {
  std::vector<std::optional<std::size_t>> held(samples.size());
  // Each callback fills one slot, and a later call for the same sample overwrites it; samples
  // never reported stay empty.
  WalkIntervals(rows, samples, [&](std::size_t sample, std::size_t row) { held[sample] = row; });
  return held;
}

TEST(RowWalkerTest, IntervalsHoldFromStartToStopAndTheWalkNeverFallsBehind) {
  const std::optional<std::size_t> none;
  // A stop of -1 marks a running row. With rows {0,30},{10,20},{25,40}, sample 30 gives row 2: row
  // 0 stops at 30, which is excluded, and row 1 stopped at 20.
  const struct {
    const char* what;
    std::vector<TimeInterval> rows;
    std::vector<std::int64_t> samples;
    std::vector<std::optional<std::size_t>> held;
  } cases[] = {
      {"stop excluded, start included", {{10, 20}}, {9, 10, 19, 20}, {none, 0, 0, none}},
      {"rows before the first sample are passed over", {{1, 2}, {3, 4}, {5, 30}}, {10}, {2}},
      {"a gap between rows", {{0, 10}, {20, 30}}, {5, 15, 25}, {0, none, 1}},
      {"overlapping rows: the earlier holds until it stops",
       {{0, 30}, {10, 20}, {25, 40}},
       {15, 30, 35},
       {0, 2, 2}},
      {"a running row holds until a later row starts",
       {{0, -1}, {20, -1}},
       {10, 20, 1000},
       {0, 1, 1}},
      {"no rows", {}, {0, 1}, {none, none}},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.rows, c.samples), c.held) << c.what;
}

}  // namespace
}  // namespace dalvex
