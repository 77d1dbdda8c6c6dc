// The main statement of a historical read that lets the database do the sampling: of the rows
// in the period it returns only the last of each sample interval, so that the rows moved
// through the driver grow with the samples asked for, not with the rows the table holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dalvex {

// The servers whose time arithmetic the statement knows, told by the DBMS name the driver
// reports (SQL_DBMS_NAME), whatever the SqlDialect setting says.
enum class SamplingServer { kUnknown, kPostgreSql, kSqlite, kMySql, kMsSql, kOracle, kDb2 };

SamplingServer SamplingServerOf(std::string_view dbms_name);

struct SampledQuery {
  std::string select_list;  // time column first, as the walker reads it
  std::string table;        // qualified and quoted
  std::string time_column;  // quoted
  // Conditions every row must meet besides its time, joined by AND and naming columns without
  // the table; empty for none.
  std::string filter;
  std::string start;        // literal of the first sample time
  std::string end;          // literal of the last sample time
  std::int64_t step = 1;    // seconds between samples, > 0
  std::uint32_t count = 0;  // samples from `start` on
  std::string terminator;
  // The time column leads a B-tree index of the table (TimeIndexQuery): PostgreSQL then looks
  // up the greatest time of each interval in it, instead of grouping every row of the period.
  bool time_indexed = false;
};

// Rows with a time after `start` up to `end`, only those with the greatest time of each sample
// interval (start + (i-1)*step, start + i*step], ascending by time. Times count in whole
// seconds, fractions cut, as the client walker reads them; a row the walker places at another
// sample than its interval says is still one of the rows returned, so the walker decides as it
// would over every row. Rows sharing the greatest time of an interval all come. The wide rows
// are fetched by their times (IN), so that the server groups only the time column. On
// PostgreSQL with `time_indexed`, the greatest time of each interval is looked up in the index
// instead, one lookup per sample rather than one pass over the period.
std::string SampledMainStatement(SamplingServer server, const SampledQuery& query);

// A query that returns a row when `time_column` (quoted) leads a B-tree index of `table`
// (qualified and quoted, as statements name them), which the statement for an indexed time
// column can use; empty for a server whose catalog is not asked (all but PostgreSQL).
std::string TimeIndexQuery(SamplingServer server, std::string_view table,
                           std::string_view time_column);

}  // namespace dalvex
