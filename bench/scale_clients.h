// The hand-written clients that the scale benchmark measures the library against: what a
// careful programmer would write with plain ODBC for the same data, one statement per call
// (several tables joined by UNION ALL), block fetches into bound arrays, a prepared insert of
// parameter arrays in one transaction, one catalog query. Each gives its values as the
// library's calls would hand them to a host (ElementText's forms), so that the two can be
// compared element by element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dalvex {
class Session;
}

namespace dalvex::bench {

// Identifiers are quoted with double quotes, as the library's data sources are set up to.
std::string Quoted(const std::string& name);

// The latest row (by "ts") of each table, columns v0 ... v{columns - 1}: the elements of a
// current read of those tags, table after table.
std::vector<std::string> LatestRows(Session& session, const std::vector<std::string>& tables,
                                    int columns);

// Column `column` of each table at `count` sample times from `start`, `step` apart, as a
// historical read holds them (the last row at or before each time): count rows of one element
// per table. One statement (PostgreSQL's DISTINCT ON) brings the last row of each table and
// sample interval, so that about one row per point and table comes through the driver.
std::vector<std::string> SampledHistory(Session& session, const std::vector<std::string>& tables,
                                        const std::string& column, std::int64_t start,
                                        std::int64_t step, std::uint32_t count);

// The batch table's columns: identifier, start and stop time.
struct BatchTable {
  std::string name;
  std::string id = "batch_id";
  std::string start = "start_time";
  std::string stop = "stop_time";
};

// Columns `columns` of the running batch with the latest start, as texts (a NULL as an empty
// text): a batch node's current read.
std::vector<std::string> RunningBatch(Session& session, const BatchTable& table,
                                      const std::vector<std::string>& columns);

// Columns `columns` of the batches that hold at `count` times from `start`, `step` apart, in
// one statement: a batch node's historical read (a NULL or empty value leaves a null).
std::vector<std::string> BatchHistory(Session& session, const BatchTable& table,
                                      const std::vector<std::string>& columns, std::int64_t start,
                                      std::int64_t step, std::uint32_t count);

// Inserts rows of "ts" (start + i * step) and floats (NaN for NULL) into `table` (columns ts,
// v0, v1, ...) with one prepared INSERT over parameter arrays, in one transaction.
void ArrayInsert(Session& session, const std::string& table, std::int64_t start, std::int64_t step,
                 const std::vector<std::vector<float>>& rows);

// Every row of `table` in time order: "ts" in seconds, then each column as a float.
std::vector<std::string> StoredRows(Session& session, const std::string& table,
                                    const std::vector<std::string>& columns);

// Connects with `connection`, asks the catalog once for the columns of the tables whose names
// match `pattern`, and disconnects: "TABLE: COLUMN,COLUMN,..." for each of `tables`, as the
// library lists direct-mode nodes.
std::vector<std::string> CatalogListing(const std::string& connection,
                                        const std::vector<std::string>& tables,
                                        const std::string& pattern);

// The tags a batch data view offers with `instances` instance tags per real tag: the distinct
// names of `tag_column` in one statement, then for each name and k its instance name (the name,
// underscores and k, as many underscores as make it new).
std::vector<std::string> ViewTagNames(Session& session, const std::string& view,
                                      const std::string& tag_column, int instances);

}  // namespace dalvex::bench
