#include "scale_fixtures.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "database/database_error.h"
#include "database/field_readers.h"
#include "database/result_set.h"
#include "database/session.h"
#include "history_table.h"

namespace dalvex::bench {
namespace {

int Scaled(int size, double factor) {
  return std::max(1, static_cast<int>(std::lround(size * factor)));
}

// Fixtures already made, by name and size, so that a run on the same database skips them.
bool Made(Session& session, const std::string& fixture) {
  session.ExecuteSQL("CREATE TABLE IF NOT EXISTS scalefixtures (fixture VARCHAR(200) PRIMARY KEY)");
  ResultSet rows(session);
  rows.Open(fmt::format("SELECT COUNT(*) FROM scalefixtures WHERE fixture = '{}'", fixture));
  return ReadFieldInt(rows, 0) > 0;
}

void Done(Session& session, const std::string& fixture) {
  session.ExecuteSQL(fmt::format("INSERT INTO scalefixtures VALUES ('{}')", fixture));
}

// A REAL value of row i, column k of table t: exact in binary, now and then NULL.
std::string ValueExpression(const char* i, int k, int t, bool postgres) {
  return fmt::format(
      "CASE WHEN ({0} + {1} + {2}) % 37 = 0 THEN NULL ELSE (({0} * {3} + {1} + "
      "{2} * 13) % 1000) * {4} END",
      i, k, t, 7 + 2 * k, postgres ? "0.25::float8" : "0.25");
}

std::string TimeExpression(const char* seconds_after_t0, bool postgres) {
  return postgres ? fmt::format("TIMESTAMP '2024-01-01 00:00:00' + ({}) * INTERVAL '1 second'",
                                seconds_after_t0)
                  : fmt::format("datetime({} + {}, 'unixepoch')", kT0, seconds_after_t0);
}

// `tables.size()` tables of `columns` REAL columns and `rows` rows, `step` seconds apart from
// kT0, each with a primary key on ts.
void ContinuousTables(Session& session, const std::vector<std::string>& tables, int columns,
                      int rows, std::int64_t step, bool postgres) {
  std::string definitions = "ts TIMESTAMP", select_list;
  for (int k = 0; k < columns; ++k) definitions += fmt::format(", v{} REAL", k);
  if (postgres) {
    for (std::size_t t = 0; t < tables.size(); ++t) {
      select_list = TimeExpression(fmt::format("i * {}", step).c_str(), true);
      for (int k = 0; k < columns; ++k)
        select_list += ", " + ValueExpression("i", k, static_cast<int>(t), true);
      session.ExecuteSQL("DROP TABLE IF EXISTS " + tables[t]);
      session.ExecuteSQL(fmt::format("CREATE TABLE {} ({})", tables[t], definitions));
      session.ExecuteSQL(fmt::format("INSERT INTO {} SELECT {} FROM generate_series(0, {}) AS g(i)",
                                     tables[t], select_list, rows - 1));
      // Built once over the loaded rows, far faster than kept up row by row.
      session.ExecuteSQL(fmt::format("ALTER TABLE {} ADD PRIMARY KEY (ts)", tables[t]));
      session.ExecuteSQL("ANALYZE " + tables[t]);
    }
    return;
  }
  // SQLite cannot add a key to a table; its rows arrive in key order, which keeps it cheap.
  session.BeginTrans();
  for (std::size_t t = 0; t < tables.size(); ++t) {
    select_list = TimeExpression(fmt::format("i * {}", step).c_str(), false);
    for (int k = 0; k < columns; ++k)
      select_list += ", " + ValueExpression("i", k, static_cast<int>(t), false);
    session.ExecuteSQL("DROP TABLE IF EXISTS " + tables[t]);
    session.ExecuteSQL(fmt::format("CREATE TABLE {} (ts TIMESTAMP PRIMARY KEY{})", tables[t],
                                   definitions.substr(12)));
    // The driver steps a statement that begins with WITH like a query, to its first row only.
    session.ExecuteSQL(
        fmt::format("INSERT INTO {} WITH RECURSIVE g(i) AS (SELECT 0 UNION ALL "
                    "SELECT i + 1 FROM g WHERE i < {}) SELECT {} FROM g",
                    tables[t], rows - 1, select_list));
  }
  session.CommitTrans();
}

// The lookup table NAME of the tags of `tables`, v0 ... v{columns - 1} each, read-only.
void LookupTable(Session& session, const std::string& name, const std::vector<std::string>& tables,
                 int columns) {
  session.ExecuteSQL("DROP TABLE IF EXISTS " + name);
  session.ExecuteSQL(fmt::format(
      "CREATE TABLE {} (tag_name VARCHAR(64), hdb_table VARCHAR(64), hdb_column VARCHAR(64), "
      "writeable INTEGER)",
      name));
  std::string rows;
  for (const std::string& table : tables) {
    for (int k = 0; k < columns; ++k) {
      rows += fmt::format("{}('{}.v{}', '{}', 'v{}', 0)", rows.empty() ? "" : ", ", table.substr(5),
                          k, table, k);
    }
  }
  session.ExecuteSQL(fmt::format("INSERT INTO {} VALUES {}", name, rows));
}

// One batch an hour from kT0, each 50 minutes long, the last one still running; columns a0,
// a1, ... alternately REAL and text, now and then NULL; an index on the start time.
void Batches(Session& session, const ScaleSizes& sizes) {
  std::string definitions =
                  "batch_id VARCHAR(16) PRIMARY KEY, start_time TIMESTAMP NOT NULL, "
                  "stop_time TIMESTAMP",
              values = fmt::format(
                  "'B' || lpad(b::text, 6, '0'), {}, CASE WHEN b = {} THEN NULL "
                  "ELSE {} END",
                  TimeExpression(fmt::format("b * {}", kBatchEvery).c_str(), true),
                  sizes.batches - 1,
                  TimeExpression(fmt::format("b * {} + {}", kBatchEvery, kBatchLength).c_str(),
                                 true));
  for (int k = 0; k < sizes.batch_columns; ++k) {
    if (k % 2 == 0) {
      definitions += fmt::format(", {} REAL", BatchColumn(k));
      values += fmt::format(
          ", CASE WHEN (b + {0}) % 97 = 0 THEN NULL ELSE ((b * {1} + {0}) % "
          "1000) * 0.25::float8 END",
          k, 3 + k);
    } else {
      definitions += fmt::format(", {} VARCHAR(16)", BatchColumn(k));
      values += fmt::format(
          ", CASE WHEN (b + {0}) % 89 = 0 THEN NULL WHEN (b + {0}) % 83 = 0 "
          "THEN '' ELSE 'P' || ((b * {1}) % 997) END",
          k, 5 + k);
    }
  }
  session.ExecuteSQL(fmt::format("DROP TABLE IF EXISTS {}", kBatchTable));
  session.ExecuteSQL(fmt::format("CREATE TABLE {} ({})", kBatchTable, definitions));
  session.ExecuteSQL(fmt::format("INSERT INTO {} SELECT {} FROM generate_series(0, {}) AS g(b)",
                                 kBatchTable, values, sizes.batches - 1));
  session.ExecuteSQL(fmt::format("CREATE INDEX ON {} (start_time)", kBatchTable));
  session.ExecuteSQL(fmt::format("VACUUM ANALYZE {}", kBatchTable));
}

// A batch data view of one batch with `names` distinct tag names T00000, T00001, ...; every
// thousandth name is the one before it with "_1" added, which an instance tag of that name
// would have had.
void View(Session& session, int names) {
  const std::string view = ViewName(names);
  session.ExecuteSQL("DROP TABLE IF EXISTS " + view);
  session.ExecuteSQL(
      fmt::format("CREATE TABLE {} (batch_id VARCHAR(16), tag_name VARCHAR(32), "
                  "value REAL, rec_time TIMESTAMP)",
                  view));
  session.ExecuteSQL(fmt::format(
      "INSERT INTO {} SELECT 'B1', CASE WHEN n % 1000 = 1 THEN 'T' || lpad((n - 1)::text, 5, "
      "'0') || '_1' ELSE 'T' || lpad(n::text, 5, '0') END, n * 0.25::float8, {} FROM "
      "generate_series(0, {}) AS g(n)",
      view, TimeExpression("n", true), names - 1));
  session.ExecuteSQL("ANALYZE " + view);
}

void WriteTables(Session& session) {
  for (const char* table : {kWriteTable, kWriteTableAlt}) {
    session.ExecuteSQL(fmt::format("DROP TABLE IF EXISTS {}", table));
    session.ExecuteSQL(
        fmt::format("CREATE TABLE {} (ts TIMESTAMP PRIMARY KEY, v0 REAL, v1 REAL)", table));
  }
}

template <typename Make>
void Fixture(Session& session, const std::string& fixture, Make&& make) {
  if (Made(session, fixture)) return;
  std::fprintf(stderr, "making %s on %s...\n", fixture.c_str(), session.DbmsName().c_str());
  make();
  Done(session, fixture);
}

}  // namespace

ScaleSizes ScaleSizes::Scaled(double factor) {
  ScaleSizes s;
  s.wide_tables = bench::Scaled(s.wide_tables, factor);
  s.narrow_tables = bench::Scaled(s.narrow_tables, factor);
  // A month of batches at least, so that the historical read's period stays filled.
  s.batches = std::max(800, bench::Scaled(s.batches, factor));
  s.write_rows = bench::Scaled(s.write_rows, factor);
  s.delayed_write_rows = bench::Scaled(s.delayed_write_rows, factor);
  s.view_names_small = bench::Scaled(s.view_names_small, factor);
  s.view_names = bench::Scaled(s.view_names, factor);
  return s;
}

std::string WideTable(int t) { return fmt::format("scalec{:03}", t); }
std::string NarrowTable(int t) { return fmt::format("scalek{:04}", t); }
std::string WideTag(int t, int k) { return fmt::format("c{:03}.v{}", t, k); }
std::string NarrowTag(int t) { return fmt::format("k{:04}.v0", t); }
std::string ViewName(int names) { return fmt::format("scaleview{}", names); }
std::string BatchColumn(int k) { return fmt::format("a{}", k); }

std::vector<std::string> WideTables(const ScaleSizes& sizes) {
  std::vector<std::string> tables;
  for (int t = 0; t < sizes.wide_tables; ++t) tables.push_back(WideTable(t));
  return tables;
}

std::vector<std::string> NarrowTables(const ScaleSizes& sizes) {
  std::vector<std::string> tables;
  for (int t = 0; t < sizes.narrow_tables; ++t) tables.push_back(NarrowTable(t));
  return tables;
}

std::vector<std::string> BatchColumns(const ScaleSizes& sizes) {
  std::vector<std::string> columns;
  for (int k = 0; k < sizes.batch_columns; ++k) columns.push_back(BatchColumn(k));
  return columns;
}

void CreateFixtures(Session& session, const ScaleSizes& sizes) {
  const bool postgres = session.DbmsName() == "PostgreSQL";
  const std::vector<std::string> narrow = NarrowTables(sizes);
  Fixture(session, fmt::format("narrow {} x {}", narrow.size(), sizes.narrow_rows),
          [&] { ContinuousTables(session, narrow, 1, sizes.narrow_rows, kDayStep, postgres); });
  Fixture(session, "write tables", [&] { WriteTables(session); });
  if (!postgres) return;
  const std::vector<std::string> wide = WideTables(sizes);
  Fixture(session, fmt::format("wide {} x {}", wide.size(), sizes.day_rows), [&] {
    ContinuousTables(session, wide, sizes.wide_columns, sizes.day_rows, kDayStep, true);
  });
  Fixture(session, fmt::format("lookup wide {}", wide.size()),
          [&] { LookupTable(session, kWideLookup, wide, sizes.wide_columns); });
  Fixture(session, fmt::format("lookup narrow {}", narrow.size()),
          [&] { LookupTable(session, kNarrowLookup, narrow, 1); });
  Fixture(session, fmt::format("batches {}", sizes.batches), [&] { Batches(session, sizes); });
  for (const int names : {sizes.view_names_small, sizes.view_names})
    Fixture(session, "view " + std::to_string(names), [&] { View(session, names); });
}

void ClearWriteTable(Session& session, const std::string& table) {
  session.ExecuteSQL("DELETE FROM " + table);
}

}  // namespace dalvex::bench
