// The tables of the scale benchmark, made once per database and size and kept: continuous
// tables with their lookup tables, a batch table, batch data views, tables to write into.
// Times are UTC from kT0 (2024-01-01).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dalvex {
class Session;
}

namespace dalvex::bench {

// The sizes of the benchmark, scaled from those of the issue by one factor.
struct ScaleSizes {
  int wide_tables = 100;  // 10 REAL columns each, a day of 10-s rows
  int wide_columns = 10;
  int day_rows = 8640;
  int narrow_tables = 1000;  // one REAL column each, 60 rows
  int narrow_rows = 60;
  int batches = 100000;  // one an hour, 50 minutes long; the last one runs
  int batch_columns = 50;
  int write_rows = 10000;
  int delayed_write_rows = 2000;
  int view_names_small = 10000;
  int view_names = 30000;

  static ScaleSizes Scaled(double factor);
};

inline constexpr std::int64_t kDayStep = 10;        // seconds between rows of a day's tables
inline constexpr std::int64_t kBatchEvery = 3600;   // seconds between batch starts
inline constexpr std::int64_t kBatchLength = 3000;  // seconds a batch runs

std::string WideTable(int t);    // "scalec007"
std::string NarrowTable(int t);  // "scalek0007"
std::string WideTag(int t, int k);
std::string NarrowTag(int t);
inline const char* kWideLookup = "scalelookupc";
inline const char* kNarrowLookup = "scalelookupk";
inline const char* kNarrowPattern = "scalek%";  // matches the narrow tables and nothing else
inline const char* kBatchTable = "scalebatches";
inline const char* kWriteTable = "scalewrite_lib";     // written through the library
inline const char* kWriteTableAlt = "scalewrite_alt";  // written by the hand-written client
std::string ViewName(int names);                       // "scaleview30000"
std::string BatchColumn(int k);                        // "a7"

std::vector<std::string> WideTables(const ScaleSizes& sizes);
std::vector<std::string> NarrowTables(const ScaleSizes& sizes);
std::vector<std::string> BatchColumns(const ScaleSizes& sizes);

// PostgreSQL: every table above. SQLite: the narrow tables (for opens) and the write tables.
void CreateFixtures(Session& session, const ScaleSizes& sizes);

// Empties a write table.
void ClearWriteTable(Session& session, const std::string& table);

}  // namespace dalvex::bench
