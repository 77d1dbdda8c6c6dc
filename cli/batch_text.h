// Batches as the plug-in hands them out, and as the batch commands show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table.h"
#include "time_text.h"

namespace orsel_cli {

// What orsel2_nodeGetBatchTimes hands out where the node knows no time.
inline constexpr std::uint32_t kUnknownBatchTime = 4294967295u;

// A batch with its start and stop in seconds since 1970; a time the node does not know (the stop
// of a running batch, for one) is empty.
struct BatchPeriod {
  std::string name;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> stop;

  bool operator==(const BatchPeriod&) const = default;
};

// One element of what orsel2_nodeGetActiveBatches hands out: "NAME\0START\0STOP", the times
// signed decimal seconds, STOP -1 for a running batch. Throws Failure saying what is wrong
// with the entry, which is shown with its NUL characters as "\0".
BatchPeriod ParseActiveBatch(std::string_view entry);

// The start and stop that orsel2_nodeGetBatchTimes handed out for `name`.
BatchPeriod FromBatchTimes(std::string name, std::uint32_t start, std::uint32_t stop);

// Columns Batch, Start, Stop; in JSON the times carry their offset. A missing stop after a known
// start reads "running" in aligned columns, where "null" would look like missing data; CSV and JSON
// keep it null for scripts.
Table BatchTable(const std::vector<BatchPeriod>& batches, Zone zone, Format format);

}  // namespace orsel_cli
