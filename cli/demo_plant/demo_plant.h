// The demo plant: a day of process data for three tanks, read through a lookup table, a
// utility meter read in direct mode, the batches of two reactors for a batch node, the values
// each batch recorded for a batch data view, and the lab's samples of each batch for a discrete
// node. Everything is computed with integers from fixed seeds, so every run writes the same data
// on every machine.
#pragma once

#include <ostream>
#include <string>

namespace dalvex_demo {

// 2024-03-01 00:00:00 UTC: the first sample. Samples run for one day.
inline constexpr long long kDayStart = 1709251200;

// SQL that creates and fills the plant's tables, for the sqlite3 and psql command-line tools
// alike: standard types, quoted names, one transaction.
void WritePlantSql(std::ostream& out);

struct ConfigurationOptions {
  std::string dsn;                // a DSN name, or a connection string beginning with "DSN="
  std::string dialect = "mysql";  // SqlDialect: the LIMIT form suits SQLite
  std::string schema;             // DBSchema; empty when the tables are on the search path
  int log_level = 3;              // 4 logs every SQL statement
};

// Dalvex_DemoPlant.xml for a database filled by WritePlantSql.
std::string PlantConfiguration(const ConfigurationOptions& options);

}  // namespace dalvex_demo
