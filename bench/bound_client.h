// A plain, careful ODBC client of the history table, the yardstick for the library's reads:
// bound column arrays (column-wise, 1000 rows per fetch), resampled into a float matrix with
// the last value held.
#pragma once

#include <cstdint>
#include <string>

#include "database/session_handles.h"
#include "history_table.h"

namespace dalvex::bench {

struct BoundRead {
  float last = 0;          // the last sample's first value, to compare with other clients
  std::uint64_t rows = 0;  // rows fetched from the driver
};

// Reads MainStatement(table) into `samples` samples (SampleTimes) and stops fetching once a row
// lies past the last sample.
BoundRead RunBound(Session& session, const HistoryTable& table, int samples);

// Runs `text` on `statement`; raises DatabaseError when the driver refuses it.
SQLHSTMT ExecuteDirect(odbc::StatementHandle& statement, const std::string& text);

}  // namespace dalvex::bench
