#include "history_table.h"

#include <fmt/format.h>

#include <cstdio>

#include "database/database_error.h"
#include "database/field_readers.h"
#include "database/result_set.h"
#include "database/session.h"
#include "database/time_format.h"

namespace dalvex::bench {
namespace {

std::int64_t Count(Session& session, const std::string& table) {
  try {
    ResultSet result(session);
    result.Open("SELECT COUNT(*) FROM " + table);
    return ReadFieldInt(result, 0);
  } catch (const DatabaseError&) {
    return -1;  // no such table yet
  }
}

std::string ColumnDefinitions(const HistoryTable& table, bool key) {
  std::string columns = key ? "ts TIMESTAMP PRIMARY KEY" : "ts TIMESTAMP";
  for (int k = 0; k < table.columns; ++k) columns += fmt::format(", v{} REAL", k);
  return columns;
}

void Fill(Session& session, const HistoryTable& table, bool postgres) {
  const std::string name = table.Name();
  if (!table.indexed) {
    HistoryTable source = table;
    source.indexed = true;
    CreateHistoryTable(session, source);
    session.ExecuteSQL(fmt::format("INSERT INTO {} SELECT * FROM {}", name, source.Name()));
    return;
  }
  std::string values;
  // Exact in binary; float8 keeps PostgreSQL off its far slower numeric arithmetic.
  for (int k = 0; k < table.columns; ++k) {
    values += fmt::format(", ((i * {} + {}) % 1000) * {}", 7 + 2 * k, k,
                          postgres ? "0.25::float8" : "0.25");
  }
  if (postgres) {
    session.ExecuteSQL(
        fmt::format("INSERT INTO {} SELECT to_timestamp({} + i) AT TIME ZONE 'UTC'{} FROM "
                    "generate_series(1, {}) AS g(i)",
                    name, kT0, values, table.rows));
    // Built once over the loaded rows, far faster than kept up row by row.
    session.ExecuteSQL(fmt::format("ALTER TABLE {} ADD PRIMARY KEY (ts)", name));
  } else {
    session.ExecuteSQL(
        // The driver steps a statement that begins with WITH like a query, to its first row only.
        fmt::format("INSERT INTO {} WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
                    "g WHERE i < {}) SELECT datetime({} + i, 'unixepoch'){} FROM g",
                    name, table.rows, kT0, values));
  }
}

}  // namespace

std::string HistoryTable::Name() const {
  return fmt::format("dalvex_bench_{}_{}{}", columns, rows, indexed ? "" : "_noindex");
}

std::string HistoryTable::SelectList() const {
  std::string list = "ts";
  for (int k = 0; k < columns; ++k) list += fmt::format(", v{}", k);
  return list;
}

std::string TimeLiteral(std::int64_t seconds) {
  return "'" + FormatUtcTime(seconds, kDateTimePattern) + "'";
}

std::string MainStatement(const HistoryTable& table) {
  return fmt::format("SELECT {} FROM {} WHERE ts > {} ORDER BY ts", table.SelectList(),
                     table.Name(), TimeLiteral(kT0));
}

void CreateHistoryTable(Session& session, const HistoryTable& table) {
  const std::string name = table.Name();
  if (Count(session, name) == table.rows) return;
  const bool postgres = session.DbmsName() == "PostgreSQL";
  std::fprintf(stderr, "creating %s (%d rows)...\n", name.c_str(), table.rows);
  session.ExecuteSQL("DROP TABLE IF EXISTS " + name);
  // SQLite cannot add a primary key to a table; its rows arrive in key order, which keeps the
  // index cheap to fill.
  session.ExecuteSQL(fmt::format("CREATE TABLE {} ({})", name,
                                 ColumnDefinitions(table, table.indexed && !postgres)));
  Fill(session, table, postgres);
  // What autovacuum would have done by the time anyone reads the table: statistics for the
  // planner and a visibility map for index-only scans.
  if (postgres) session.ExecuteSQL("VACUUM ANALYZE " + name);
}

std::vector<std::int64_t> SampleTimes(const HistoryTable& table, int samples) {
  std::vector<std::int64_t> times(static_cast<std::size_t>(samples));
  const std::int64_t step = table.rows / samples;
  for (int i = 0; i < samples; ++i) times[static_cast<std::size_t>(i)] = kT0 + step * i;
  return times;
}

}  // namespace dalvex::bench
