// Times one historical read three ways on the same statement and prints medians and ratios:
//   plugin  OrselODBCUtl::RetrieveMatData, as a node runs it;
//   bound   a plain client with bound column arrays (column-wise, 1000 rows per fetch) that
//           resamples into a float matrix with the last value held;
//   floor   a client that only calls SQLFetch.
// With --only NAME it runs that one once, for instruction counts under callgrind; --only
// create only makes the table.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "connection/column_per_tag_placement.h"
#include "database/field_readers.h"
#include "database/orsel_odbc_utl.h"
#include "database/session_handles.h"
#include "database/time_format.h"
#include "platform/utf16.h"

namespace dalvex::bench {
namespace {

constexpr std::int64_t kT0 = 1704067200;  // 2024-01-01 00:00:00 UTC; one row per second after it

struct Options {
  std::string connection;
  std::string label = "database";
  int rows = 200000;
  int columns = 50;
  int samples = 10000;
  int runs = 5;
  std::string only;
};

class QuietLogger : public ILogger {
 public:
  void Log(std::int32_t, std::string_view, std::string_view, std::string_view) override {}
};

std::string TableName(const Options& o) {
  return fmt::format("dalvex_bench_{}_{}", o.columns, o.rows);
}

std::string SelectList(const Options& o) {
  std::string list = "ts";
  for (int k = 0; k < o.columns; ++k) list += fmt::format(", v{}", k);
  return list;
}

std::string TimeLiteral(std::int64_t seconds) {
  return "'" + FormatUtcTime(seconds, kDateTimePattern) + "'";
}

std::string MainStatement(const Options& o) {
  return fmt::format("SELECT {} FROM {} WHERE ts > {} ORDER BY ts", SelectList(o), TableName(o),
                     TimeLiteral(kT0));
}

std::int64_t Count(Session& session, const std::string& table) {
  try {
    ResultSet result(session);
    result.Open("SELECT COUNT(*) FROM " + table);
    return ReadFieldInt(result, 0);
  } catch (const DatabaseError&) {
    return -1;  // no such table yet
  }
}

// A table of one TIMESTAMP key and `columns` REAL columns, one row per second.
void CreateData(Session& session, const Options& o) {
  const std::string table = TableName(o);
  if (Count(session, table) == o.rows) return;
  const bool postgres = session.GetInfoText(SQL_DBMS_NAME) == "PostgreSQL";
  std::fprintf(stderr, "creating %s (%d rows)...\n", table.c_str(), o.rows);
  session.ExecuteSQL("DROP TABLE IF EXISTS " + table);
  std::string columns = "ts TIMESTAMP PRIMARY KEY";
  std::string values;
  for (int k = 0; k < o.columns; ++k) {
    columns += fmt::format(", v{} REAL", k);
    values += fmt::format(", ((i * {} + {}) % 1000) * 0.25", 7 + 2 * k, k);
  }
  session.ExecuteSQL(fmt::format("CREATE TABLE {} ({})", table, columns));
  if (postgres) {
    session.ExecuteSQL(
        fmt::format("INSERT INTO {} SELECT to_timestamp({} + i) AT TIME ZONE 'UTC'{} FROM "
                    "generate_series(1, {}) AS g(i)",
                    table, kT0, values, o.rows));
    session.ExecuteSQL("ANALYZE " + table);
  } else {
    session.ExecuteSQL(
        // The driver steps a statement that begins with WITH like a query, to its first row only.
        fmt::format("INSERT INTO {} WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
                    "g WHERE i < {}) SELECT datetime({} + i, 'unixepoch'){} FROM g",
                    table, o.rows, kT0, values));
  }
}

std::vector<std::int64_t> SampleTimes(const Options& o) {
  std::vector<std::int64_t> times(static_cast<std::size_t>(o.samples));
  const std::int64_t step = o.rows / o.samples;
  for (int i = 0; i < o.samples; ++i) times[static_cast<std::size_t>(i)] = kT0 + step * i;
  return times;
}

// The plug-in's retrieval; returns the last row's first value as a check.
[[gnu::noinline]] float RunPlugin(Session& session, const Options& o) {
  QuietLogger logger;
  QuerySpec query;
  query.session = &session;
  query.initial_statement = fmt::format("SELECT {} FROM {} WHERE ts <= {} ORDER BY ts DESC",
                                        SelectList(o), TableName(o), TimeLiteral(kT0));
  query.main_statement = MainStatement(o);
  query.sample_times = SampleTimes(o);
  TagRefList tags;
  for (int k = 0; k < o.columns; ++k) tags.push_back({nullptr, static_cast<std::uint64_t>(k)});
  ValueMatrix matrix =
      MakeValueMatrix(static_cast<std::size_t>(o.samples), static_cast<std::size_t>(o.columns));
  ColumnPerTagPlacement placement(logger, ColumnPerTagPlacement::RowsOf(matrix), tags, 1, false);
  OrselODBCUtl::RetrieveMatData(logger, query, placement, false, "Bench");
  const OrselValue& last = matrix.back()->elements[0];
  return std::holds_alternative<float>(last) ? std::get<float>(last) : -1.0f;
}

SQLHSTMT Execute(odbc::StatementHandle& statement, const std::string& text) {
  std::u16string wide = platform::ToUtf16(text);
  odbc::Check(SQLExecDirectW(statement.get(), odbc::Wide(wide), SQL_NTS), SQL_HANDLE_STMT,
              statement.get(), "SQLExecDirectW");
  return statement.get();
}

std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097LL + static_cast<std::int64_t>(doe) - 719468;
}

// A plain, careful client: bound column arrays, resampled into floats with the last value held.
[[gnu::noinline]] float RunBound(Session& session, const Options& o) {
  constexpr SQLULEN kBlock = 1000;
  const auto k_columns = static_cast<std::size_t>(o.columns);
  const std::vector<std::int64_t> samples = SampleTimes(o);
  const std::size_t n = samples.size();
  std::vector<float> matrix(n * k_columns, 0.0f);
  std::vector<SQL_TIMESTAMP_STRUCT> times(kBlock);
  std::vector<SQLLEN> time_indicators(kBlock);
  std::vector<double> values(kBlock * k_columns);
  std::vector<SQLLEN> indicators(kBlock * k_columns);
  SQLULEN fetched = 0;

  odbc::StatementHandle statement = odbc::NewStatement(session);
  SQLHSTMT h = statement.get();
  Execute(statement, MainStatement(o));
  SQLSetStmtAttrW(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
  SQLSetStmtAttrW(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  SQLBindCol(h, 1, SQL_C_TYPE_TIMESTAMP, times.data(), sizeof(SQL_TIMESTAMP_STRUCT),
             time_indicators.data());
  for (std::size_t k = 0; k < k_columns; ++k) {
    SQLBindCol(h, static_cast<SQLUSMALLINT>(k + 2), SQL_C_DOUBLE, &values[k * kBlock],
               sizeof(double), &indicators[k * kBlock]);
  }
  std::size_t r = 1;
  bool done = false;
  while (!done) {
    const SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) break;
    odbc::Check(rc, SQL_HANDLE_STMT, h, "SQLFetch");
    for (SQLULEN i = 0; i < fetched && !done; ++i) {
      if (time_indicators[i] == SQL_NULL_DATA) continue;
      const SQL_TIMESTAMP_STRUCT& t = times[i];
      const std::int64_t seconds =
          DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
      if (seconds <= 0) continue;
      while (seconds > samples[r]) {
        if (++r == n) {
          done = true;
          break;
        }
        std::copy_n(&matrix[(r - 1) * k_columns], k_columns, &matrix[r * k_columns]);
      }
      if (done) break;
      for (std::size_t k = 0; k < k_columns; ++k) {
        matrix[r * k_columns + k] = indicators[k * kBlock + i] == SQL_NULL_DATA
                                        ? 0.0f
                                        : static_cast<float>(values[k * kBlock + i]);
      }
    }
  }
  for (std::size_t later = r + 1; later < n; ++later)
    std::copy_n(&matrix[(later - 1) * k_columns], k_columns, &matrix[later * k_columns]);
  return matrix[(n - 1) * k_columns];
}

// The driver's floor: execute and fetch every row, reading nothing.
[[gnu::noinline]] float RunFloor(Session& session, const Options& o) {
  odbc::StatementHandle statement = odbc::NewStatement(session);
  SQLHSTMT h = Execute(statement, MainStatement(o));
  std::int64_t rows = 0;
  for (SQLRETURN rc; (rc = SQLFetch(h)) != SQL_NO_DATA; ++rows)
    odbc::Check(rc, SQL_HANDLE_STMT, h, "SQLFetch");
  return static_cast<float>(rows);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

template <typename Run>
double Seconds(Run run, float& check) {
  const auto start = std::chrono::steady_clock::now();
  check = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--connection")
      o.connection = value;
    else if (key == "--label")
      o.label = value;
    else if (key == "--rows")
      o.rows = std::stoi(value);
    else if (key == "--columns")
      o.columns = std::stoi(value);
    else if (key == "--samples")
      o.samples = std::stoi(value);
    else if (key == "--runs")
      o.runs = std::stoi(value);
    else if (key == "--only")
      o.only = value;
    else
      throw std::invalid_argument("unknown option " + key);
  }
  if (o.connection.empty()) throw std::invalid_argument("--connection is required");
  return o;
}

int Main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  Session session;
  session.Open(o.connection);
  CreateData(session, o);
  if (o.only == "create") return 0;
  if (!o.only.empty()) {
    // One run of one client; scripts/bench counts its instructions with callgrind.
    const float check = o.only == "plugin"  ? RunPlugin(session, o)
                        : o.only == "bound" ? RunBound(session, o)
                                            : RunFloor(session, o);
    std::printf("%s %s check %g\n", o.label.c_str(), o.only.c_str(), check);
    return 0;
  }
  std::vector<double> plugin, bound, floor;
  float plugin_check = 0, bound_check = 0, floor_check = 0;
  // Alternate the three so that drift of the machine touches all of them alike.
  for (int run = 0; run < o.runs; ++run) {
    plugin.push_back(Seconds([&] { return RunPlugin(session, o); }, plugin_check));
    bound.push_back(Seconds([&] { return RunBound(session, o); }, bound_check));
    floor.push_back(Seconds([&] { return RunFloor(session, o); }, floor_check));
  }
  const double p = Median(plugin), b = Median(bound), f = Median(floor);
  std::printf("%s: %d rows x %d REAL columns into %d samples, median of %d alternating runs\n",
              o.label.c_str(), o.rows, o.columns, o.samples, o.runs);
  std::printf("  plugin (RetrieveMatData) %8.3f s\n", p);
  std::printf("  bound-array client       %8.3f s\n", b);
  std::printf("  floor (SQLFetch only)    %8.3f s\n", f);
  std::printf("  plugin / bound           %8.3f\n", p / b);
  std::printf("  plugin / floor           %8.3f\n", p / f);
  std::printf("  last value: plugin %g, bound client %g (%s); floor rows %g\n", plugin_check,
              bound_check, plugin_check == bound_check ? "agree" : "DIFFER", floor_check);
  return plugin_check == bound_check ? 0 : 1;
}

}  // namespace
}  // namespace dalvex::bench

int main(int argc, char** argv) {
  try {
    return dalvex::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dalvex_retrieval_bench: %s\n", error.what());
    return 2;
  }
}
