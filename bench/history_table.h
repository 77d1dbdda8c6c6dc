// The benchmarks' history table: a TIMESTAMP column "ts" and REAL columns v0, v1, ..., one row
// per second after kT0, with or without an index on ts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dalvex {
class Session;
}

namespace dalvex::bench {

inline constexpr std::int64_t kT0 = 1704067200;  // 2024-01-01 00:00:00 UTC

struct HistoryTable {
  int rows = 200000;
  int columns = 50;
  bool indexed = true;  // ts is the primary key

  std::string Name() const;
  // "ts, v0, v1, ..."
  std::string SelectList() const;
};

// "'2024-01-01 00:00:00'" for kT0.
std::string TimeLiteral(std::int64_t seconds);

// Every row after kT0 in time order, the statement of the benchmarks' own clients.
std::string MainStatement(const HistoryTable& table);

// Creates and fills the table unless it already holds its rows. The unindexed table is copied
// from the indexed one (made first when missing), which is faster than computing it again.
void CreateHistoryTable(Session& session, const HistoryTable& table);

// `samples` times from kT0 that split the table's rows evenly: kT0 + i * rows / samples.
std::vector<std::int64_t> SampleTimes(const HistoryTable& table, int samples);

}  // namespace dalvex::bench
