// HistoryRow: one time point of a historical write.
#pragma once

#include <cstdint>
#include <span>

#include "common/values.h"

namespace dalvex {

// The time of one row of a historical write and its values, one element per tag of the host's
// call (the host's vector, which stays the host's).
struct HistoryRow {
  std::int64_t time;
  const orsel2_vector_object* values;
};

// Rows of one write, in the host's order.
using HistoryRows = std::span<const HistoryRow>;

}  // namespace dalvex
