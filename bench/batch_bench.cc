// Batch reads and batch-view opens, each beside a hand-written statement through plain ODBC:
//   current     the running batch's value of TAGS batch tags, on a table of BATCHES hourly
//               batches (the last one running) with an index on the start column;
//   history     the same tags over the last month into 1,000 time points;
//   view open   a data source with a batch data view of NAMES distinct tag names and two
//               instance tags per name, opened and closed.
// Reads run through the C interface with "CombineStatements" 0 (a statement per tag) and 1
// (one per read), in alternating runs with the hand-written client; the values of all three are
// compared element by element. Prints medians, the statements each read logged, the ratios to
// the hand-written client and the goals (reads within 3x, an open of 30,000 names within 0.2 s).
//
//   dalvex_batch_bench --connection CONNECTION_STRING [--label NAME] [--batches 100000]
//       [--tags 50] [--points 1000] [--names 10000,30000] [--runs 5]
//
// PostgreSQL and SQLite.
#include <fmt/format.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_source_file.h"
#include "history_table.h"
#include "library_source.h"
#include "number_text.h"
#include "orsel2.h"
#include "timing.h"

namespace dalvex::bench {
namespace {

// The defaults apply when an option is absent; Parse overwrites them and then checks their ranges.
struct Options {
  std::string connection;
  std::string label = "database";
  int batches = 100000;
  int tags = 50;
  int points = 1000;
  std::vector<int> names = {10000, 30000};
  int runs = 5;
};

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kBatchLength = 3000;  // every batch stops 10 minutes before the next one
// 30 days of 86,400 s is 2,592,000 s, so the default 1,000 points are spaced 2,592 s apart.
constexpr std::int64_t kMonth = 30 * 86400;

// Reads argv as key/value pairs from argv[1] on. A trailing key with no value is skipped, because
// the loop stops once i + 1 reaches argc. Numeric options go through std::stoi, which throws
// std::invalid_argument on non-numeric text, and --names goes through NumberList. Any unknown key
// throws.
Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--connection")
      o.connection = value;
    else if (key == "--label")
      o.label = value;
    else if (key == "--batches")
      o.batches = std::stoi(value);
    else if (key == "--tags")
      o.tags = std::stoi(value);
    else if (key == "--points")
      o.points = std::stoi(value);
    else if (key == "--names")
      o.names = NumberList(value);
    else if (key == "--runs")
      o.runs = std::stoi(value);
    else
      throw std::invalid_argument("unknown option " + key);
  }
  if (o.connection.empty()) throw std::invalid_argument("--connection is required");
  // Only these four are range-checked; --names and --label are taken as given.
  if (o.batches < 2 || o.tags < 1 || o.points < 2 || o.runs < 1)
    throw std::invalid_argument("--batches, --tags, --points or --runs is out of range");
  return o;
}

// ---------------------------------------------------------------------------------------------
// The hand-written client: the ODBC API and nothing of the library.

class PlainOdbc {
 public:
  // Allocates the environment, selects ODBC 3 behaviour, allocates the connection and connects
  // without prompting. Only the connect result is checked, and its failure raises runtime_error
  // with the first diagnostic message. The string is copied because SQLDriverConnect takes a
  // non-const SQLCHAR pointer.
  explicit PlainOdbc(const std::string& connection) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::string text = connection;
    Check(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr,
                           0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc_, "connect");
    char name[64] = {};
    SQLSMALLINT length = 0;
    // The DBMS name is read into 64 bytes; Main compares it with "PostgreSQL" and "SQLite" to pick
    // the SQL dialect.
    SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &length);
    dbms_ = name;
  }
  // The connection is disconnected and freed before its environment, since ODBC frees child
  // handles before their parent.
  ~PlainOdbc() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  PlainOdbc(const PlainOdbc&) = delete;
  PlainOdbc& operator=(const PlainOdbc&) = delete;

  const std::string& dbms() const { return dbms_; }

  // One statement; its rows are visited by `row` (given the statement handle) until it returns
  // false.
  template <typename Row>
  void Query(const std::string& statement, Row row) {
    // Each call allocates its own statement handle and frees it at the end, so no cursor state
    // carries over between calls.
    SQLHSTMT h = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h);
    std::string text = statement;
    const SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    // A searched UPDATE or DELETE that touches no rows returns SQL_NO_DATA, which is taken as
    // success rather than passed to Check.
    if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, h, statement);
    SQLSMALLINT columns = 0;
    // A statement without a result set reports zero columns, so DDL and INSERT text never reaches
    // SQLFetch.
    SQLNumResultCols(h, &columns);
    for (SQLRETURN fetched; columns > 0 && (fetched = SQLFetch(h)) != SQL_NO_DATA;) {
      Check(fetched, SQL_HANDLE_STMT, h, "fetch");
      if (!row(h)) break;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  // The callback returns false, so a statement that does return rows stops after fetching its
  // first one.
  void Execute(const std::string& statement) {
    Query(statement, [](SQLHSTMT) { return false; });
  }
  // Returns -1 when the query fails, for example because the table does not exist yet.
  // CreateBatchTable and CreateRecordTable then see a count that differs from the expected one and
  // rebuild the table.
  std::int64_t Count(const std::string& table) {
    std::int64_t count = -1;
    try {
      Query("SELECT COUNT(*) FROM " + table, [&](SQLHSTMT h) {
        SQLBIGINT value = 0;
        SQLGetData(h, 1, SQL_C_SBIGINT, &value, 0, nullptr);
        count = value;
        return false;
      });
    } catch (const std::runtime_error&) {
      // no such table yet
    }
    return count;
  }

  // The field as text; nothing for NULL.
  static std::optional<std::string> Text(SQLHSTMT h, SQLUSMALLINT column) {
    // Fetches the field as char data into 256 bytes; the indicator tells SQL NULL apart from an
    // empty string.
    char buffer[256];
    SQLLEN indicator = 0;
    SQLGetData(h, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    return std::string(buffer);
  }
  // The field as seconds since 1970 in UTC; -1 for NULL.
  static std::int64_t Time(SQLHSTMT h, SQLUSMALLINT column) {
    // Builds a std::tm from the timestamp fields and converts it with timegm, so the value is read
    // as UTC; fractional seconds are dropped. HandHistory takes -1 in the stop column as "still
    // running".
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN indicator = 0;
    SQLGetData(h, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator);
    if (indicator == SQL_NULL_DATA) return -1;
    std::tm tm{};
    tm.tm_year = ts.year - 1900;
    tm.tm_mon = ts.month - 1;
    tm.tm_mday = ts.day;
    tm.tm_hour = ts.hour;
    tm.tm_min = ts.minute;
    tm.tm_sec = ts.second;
    return timegm(&tm);
  }

 private:
  // SQL_SUCCEEDED lets both SQL_SUCCESS and SQL_SUCCESS_WITH_INFO through; on failure only the
  // first diagnostic record's message is reported, prefixed with `what`.
  static void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
    if (SQL_SUCCEEDED(rc)) return;
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    throw std::runtime_error(fmt::format("{}: {}", what, reinterpret_cast<char*>(message)));
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  std::string dbms_;
};

// ---------------------------------------------------------------------------------------------
// The tables.

// batch_id, start_time, stop_time and c0, c1, ...: REAL, text and INTEGER in turn, every 17th
// value NULL. Batch i (from 1) starts at kT0 + i hours and stops 50 minutes later; the last one
// runs.
struct BatchTable {
  int batches;
  int tags;
  // Tag and batch counts are part of the name, so tables of different sizes coexist, and
  // CreateBatchTable can reuse one whose row count matches.
  std::string Name() const { return fmt::format("dalvex_bench_batches_{}_{}", tags, batches); }
  // With tags 3 and prefix "t." this gives "t.c0, t.c1, t.c2"; with the default empty prefix it
  // gives "c0, c1, c2".
  std::string Columns(std::string_view prefix = "") const {
    std::string list;
    for (int k = 0; k < tags; ++k) list += fmt::format("{}{}c{}", k ? ", " : "", prefix, k);
    return list;
  }
  // Batch i starts at kT0 + i hours, so this is the start of batch number `batches`, the running
  // one.
  std::int64_t LastStart() const { return kT0 + batches * kHour; }
};

void CreateBatchTable(PlainOdbc& db, const BatchTable& table, bool postgres) {
  const std::string name = table.Name();
  // An existing table with exactly `batches` rows is reused as it is; any other count, including
  // -1 for a missing table, drops and rebuilds it.
  if (db.Count(name) == table.batches) return;
  std::fprintf(stderr, "creating %s...\n", name.c_str());
  db.Execute("DROP TABLE IF EXISTS " + name);
  std::string columns = "batch_id VARCHAR(20), start_time TIMESTAMP, stop_time TIMESTAMP";
  std::string values;
  for (int k = 0; k < table.tags; ++k) {
    // Types cycle by column: c0 float, c1 VARCHAR, c2 INTEGER, c3 float again, and so on.
    // PostgreSQL gets DOUBLE PRECISION and SQLite REAL.
    const char* type = k % 3 == 0   ? (postgres ? "DOUBLE PRECISION" : "REAL")
                       : k % 3 == 1 ? "VARCHAR(20)"
                                    : "INTEGER";
    columns += fmt::format(", c{} {}", k, type);
    // Worked values for batch i = 1: c0 is ((7 + 0) % 1000) * 0.25 = 1.75, c1 is 'v' || ((13 + 1)
    // % 997) = 'v14', and c2 is (1 * 3) % 100000 = 3. Float values are multiples of 0.25 in 0 to
    // 249.75, which binary floating point holds exactly.
    const std::string value = k % 3 == 0
                                  ? fmt::format("((i * {} + {}) % 1000) * 0.25", 7 + 2 * k, k)
                              : k % 3 == 1 ? fmt::format("'v' || ((i * 13 + {}) % 997)", k)
                                           : fmt::format("(i * {}) % 100000", k + 1);
    // Column k is NULL where (i + k) % 17 = 0: for example c0 of batch 17, and c1 of batch 16 (16
    // + 1 = 17).
    values += fmt::format(", CASE WHEN (i + {}) % 17 = 0 THEN NULL ELSE {} END", k, value);
  }
  db.Execute(fmt::format("CREATE TABLE {} ({})", name, columns));
  // Turns an epoch-seconds expression into a timestamp without time zone in UTC, in each dialect's
  // syntax.
  const auto time = [&](const std::string& seconds) {
    return postgres ? fmt::format("to_timestamp({}) AT TIME ZONE 'UTC'", seconds)
                    : fmt::format("datetime({}, 'unixepoch')", seconds);
  };
  const std::string start = fmt::format("{} + i * {}", kT0, kHour);
  // The stop column is NULL only for i = batches, which makes the last batch the one still
  // running.
  const std::string select =
      fmt::format("SELECT 'B' || i, {}, CASE WHEN i = {} THEN NULL ELSE {} END{}", time(start),
                  table.batches, time(fmt::format("{} + {}", start, kBatchLength)), values);
  // PostgreSQL numbers the rows with generate_series. SQLite has no generate_series here, so a
  // recursive CTE counts from 1 to `batches` and the whole table is filled by one INSERT.
  if (postgres) {
    db.Execute(fmt::format("INSERT INTO {} {} FROM generate_series(1, {}) AS g(i)", name, select,
                           table.batches));
  } else {
    db.Execute(
        fmt::format("INSERT INTO {} WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                    "FROM g WHERE i < {}) {} FROM g",
                    name, table.batches, select));
  }
  // The index on start_time serves the hand-written reads' ORDER BY start_time and their
  // start_time range.
  db.Execute(fmt::format("CREATE INDEX {0}_start ON {0} (start_time)", name));
  // VACUUM ANALYZE refreshes PostgreSQL's planner statistics after the bulk insert.
  if (postgres) db.Execute("VACUUM ANALYZE " + name);
}

// One row per tag name: batch B1, tag names T1, T2, ..., a value and a time.
std::string CreateRecordTable(PlainOdbc& db, int names, bool postgres) {
  // Returns the table name. Every row belongs to batch 'B1'; row i has tag 'T' || i, value 'v' ||
  // i and time kT0 + i seconds, so all names are distinct.
  const std::string name = fmt::format("dalvex_bench_records_{}", names);
  if (db.Count(name) == names) return name;
  std::fprintf(stderr, "creating %s...\n", name.c_str());
  db.Execute("DROP TABLE IF EXISTS " + name);
  db.Execute(
      fmt::format("CREATE TABLE {} (batch_id VARCHAR(20), tag_name VARCHAR(40), "
                  "value VARCHAR(20), time TIMESTAMP)",
                  name));
  const std::string select =
      fmt::format("SELECT 'B1', 'T' || i, 'v' || i, {}",
                  postgres ? fmt::format("to_timestamp({} + i) AT TIME ZONE 'UTC'", kT0)
                           : fmt::format("datetime({} + i, 'unixepoch')", kT0));
  if (postgres) {
    db.Execute(
        fmt::format("INSERT INTO {} {} FROM generate_series(1, {}) AS g(i)", name, select, names));
  } else {
    db.Execute(
        fmt::format("INSERT INTO {} WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                    "FROM g WHERE i < {}) {} FROM g",
                    name, names, select));
  }
  if (postgres) db.Execute("VACUUM ANALYZE " + name);
  return name;
}

// ---------------------------------------------------------------------------------------------
// Values as the host gets them: "null" or the text; one row per time point.

using Values = std::vector<std::vector<std::string>>;

// The type starts as NULL, so an element whose type cannot be read comes out "null". Floats become
// "float <value>", strings are their text, and any other type is "null".
std::string Element(orsel2_vector row, std::uint32_t index) {
  std::uint32_t type = ORSEL2_TYPE_NULL;
  orsel2_vectorGetType(row, index, &type);
  if (type == ORSEL2_TYPE_FLOAT) {
    float value = 0;
    orsel2_vectorGetFloat(row, index, &value);
    return fmt::format("float {}", value);
  }
  if (type != ORSEL2_TYPE_STRING) return "null";
  orsel2_string string = nullptr;
  orsel2_vectorGetString(row, index, &string);
  return TakeString(string);
}

// Reads exactly `length` elements and then frees the vector, so the handle must not be used after
// this call.
std::vector<std::string> TakeRow(orsel2_vector row, std::size_t length) {
  std::vector<std::string> elements;
  for (std::size_t k = 0; k < length; ++k)
    elements.push_back(Element(row, static_cast<std::uint32_t>(k)));
  orsel2_vectorFree(row);
  return elements;
}

// "row 12, element 3: "v1" against null", or "" when the same.
std::string FirstDifference(const Values& a, const Values& b) {
  // A row-count mismatch is reported first; within a row, the shared prefix is compared before the
  // lengths.
  if (a.size() != b.size()) return fmt::format("{} rows against {}", a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t k = 0; k < a[i].size() && k < b[i].size(); ++k) {
      if (a[i][k] != b[i][k])
        return fmt::format("row {}, element {}: \"{}\" against \"{}\"", i, k, a[i][k], b[i][k]);
    }
    if (a[i].size() != b[i].size()) return fmt::format("row {}: lengths differ", i);
  }
  return "";
}

// ---------------------------------------------------------------------------------------------
// The library's side.

class BatchSource {
 public:
  // The data-source file is written in the member initializer, before the open that reads it; its
  // log path is quoted in every error.
  BatchSource(const std::string& name, const Settings& settings, int tags)
      : log_path_(WriteDataSourceFile(name, settings)) {
    if (orsel2_connectionOpen(name.c_str(), &connection_) != ORSEL2_OK)
      throw std::runtime_error(fmt::format("cannot open {}; see {}", name, log_path_));
    // The tags of every node by name: the batch node is the only one with tags c0, c1, ...
    std::map<std::string, orsel2_tag> by_name;
    std::uint32_t nodes = 0;
    orsel2_connectionGetNumNodes(connection_, &nodes);
    for (std::uint32_t n = 0; n < nodes; ++n) {
      orsel2_node node = nullptr;
      std::uint32_t count = 0;
      orsel2_connectionGetNode(connection_, n, &node);
      orsel2_nodeGetNumTags(node, &count);
      for (std::uint32_t t = 0; t < count; ++t) {
        orsel2_tag tag = nullptr;
        orsel2_nodeGetTag(node, t, &tag);
        orsel2_string text = nullptr;
        orsel2_tagGetName(tag, &text);
        by_name[TakeString(text)] = tag;
      }
    }
    // Tags are stored in column order c0, c1, ..., so element k of every library read lines up
    // with column k + 1 of the hand-written reads.
    for (int k = 0; k < tags; ++k) {
      const auto found = by_name.find(fmt::format("c{}", k));
      if (found == by_name.end())
        throw std::runtime_error(fmt::format("{} lacks tag c{}; see {}", name, k, log_path_));
      tags_.push_back(found->second);
    }
  }
  ~BatchSource() { orsel2_connectionClose(connection_); }
  BatchSource(const BatchSource&) = delete;
  BatchSource& operator=(const BatchSource&) = delete;

  // One library call reads all tags and yields a single row.
  Values Current() const {
    orsel2_vector values = nullptr;
    Check(orsel2_connectionReadCurrentData(connection_, tags_.data(), Size(), &values));
    return {TakeRow(values, tags_.size())};
  }
  // Start and step are narrowed to 32 bits for the C interface. Each of the `points` vectors is
  // filled by the library and then freed by TakeRow.
  Values History(std::int64_t start, std::int64_t step, int points) const {
    std::vector<orsel2_vector> rows(static_cast<std::size_t>(points), nullptr);
    Check(orsel2_connectionReadHistoricalDataEx(
        connection_, tags_.data(), Size(), static_cast<std::int32_t>(start),
        static_cast<std::int32_t>(step), static_cast<std::uint32_t>(points), rows.data()));
    Values values;
    for (orsel2_vector row : rows) values.push_back(TakeRow(row, tags_.size()));
    return values;
  }
  // The statements logged since the last call.
  int Statements() const {
    // Counts occurrences of "Executing query: " in the whole log. Advancing `at` by one past each
    // match start keeps a match from being counted twice.
    std::ifstream file(log_path_);
    std::stringstream text;
    text << file.rdbuf();
    int count = 0;
    const std::string all = text.str();
    for (std::size_t at = 0; (at = all.find("Executing query: ", at)) != std::string::npos; ++at)
      ++count;
    // The log is truncated after counting, so the next call counts only what the reads in between
    // logged.
    std::ofstream(log_path_, std::ios::trunc);
    return count;
  }

 private:
  std::uint32_t Size() const { return static_cast<std::uint32_t>(tags_.size()); }
  void Check(orsel2_result result) const {
    if (result != ORSEL2_OK)
      throw std::runtime_error(fmt::format("a read failed; see {}", log_path_));
  }

  std::string log_path_;
  orsel2_connection connection_ = nullptr;
  std::vector<orsel2_tag> tags_;  // c0, c1, ...
};

// ---------------------------------------------------------------------------------------------
// The hand-written reads: what a careful client would send for the same values.

Values HandCurrent(PlainOdbc& db, const BatchTable& table) {
  // The row starts as all "null", so it stays that way when no batch has a NULL stop.
  Values values(1, std::vector<std::string>(static_cast<std::size_t>(table.tags), "null"));
  // Only a batch whose stop is NULL qualifies; among those, the latest start wins, and only its
  // first row is read.
  db.Query(fmt::format("SELECT {} FROM {} WHERE stop_time IS NULL ORDER BY start_time DESC LIMIT 1",
                       table.Columns(), table.Name()),
           [&](SQLHSTMT h) {
             for (int k = 0; k < table.tags; ++k) {
               // A running batch's NULL is an empty text, as the library gives it.
               values[0][static_cast<std::size_t>(k)] =
                   PlainOdbc::Text(h, static_cast<SQLUSMALLINT>(k + 1)).value_or("");
             }
             return false;
           });
  return values;
}

Values HandHistory(PlainOdbc& db, const BatchTable& table, std::int64_t start, std::int64_t step,
                   int points) {
  struct Batch {
    std::int64_t start, stop;
    std::vector<std::optional<std::string>> values;
  };
  std::vector<Batch> batches;
  // `end` is one step past the last point. The query keeps batches that start by then and stop at
  // or after `start` (or still run), in start order.
  const std::int64_t end = start + step * points;
  db.Query(fmt::format("SELECT start_time, stop_time, {} FROM {} WHERE start_time <= {} AND "
                       "(stop_time IS NULL OR stop_time >= {}) ORDER BY start_time",
                       table.Columns(), table.Name(), TimeLiteral(end), TimeLiteral(start)),
           [&](SQLHSTMT h) {
             Batch& batch = batches.emplace_back();
             batch.start = PlainOdbc::Time(h, 1);
             batch.stop = PlainOdbc::Time(h, 2);
             for (int k = 0; k < table.tags; ++k)
               batch.values.push_back(PlainOdbc::Text(h, static_cast<SQLUSMALLINT>(k + 3)));
             // Returning true keeps fetching, so every overlapping batch is collected.
             return true;
           });
  // The batches do not overlap: at each time point, the latest one started holds until its
  // stop (excluded), or for good when it runs. A NULL value is a gap.
  Values values(static_cast<std::size_t>(points),
                std::vector<std::string>(static_cast<std::size_t>(table.tags), "null"));
  // `next` only moves forward. Because points and batches are both in time order, the walk is
  // linear in points plus batches.
  std::size_t next = 0;
  for (int i = 0; i < points; ++i) {
    const std::int64_t t = start + step * i;
    while (next < batches.size() && batches[next].start <= t) ++next;
    if (next == 0) continue;
    const Batch& batch = batches[next - 1];
    // Worked example with kHour spacing and a 3,000 s length: a point 3,100 s after a batch start
    // falls past its stop and is left all "null".
    if (batch.stop >= 0 && t >= batch.stop) continue;
    for (int k = 0; k < table.tags; ++k) {
      const std::optional<std::string>& value = batch.values[static_cast<std::size_t>(k)];
      // SQL NULL and empty text both leave the element "null".
      if (value && !value->empty()) values[static_cast<std::size_t>(i)][k] = *value;
    }
  }
  return values;
}

// ---------------------------------------------------------------------------------------------

struct Line {
  // Seconds per timed run for each client, statement counts from the counted reads, and "same" or
  // "DIFFER" for the value check.
  std::vector<double> per_tag, combined, hand;
  int per_tag_statements = 0, combined_statements = 0;
  std::string values = "same";
};

void Print(const char* what, const Line& line) {
  // Medians are printed in milliseconds, followed by the per-tag and combined ratios to the
  // hand-written median.
  const double p = Median(line.per_tag), c = Median(line.combined), h = Median(line.hand);
  std::printf("  %-9s %12.2f %5d %12.2f %5d %10.2f %10.1f %10.2f  %s\n", what, p * 1e3,
              line.per_tag_statements, c * 1e3, line.combined_statements, h * 1e3, p / h, c / h,
              line.values.c_str());
}

// For example, 2.41 against a limit of 3 prints "2.41 PASS"; the limit itself still passes.
std::string Goal(double value, double limit) {
  return fmt::format("{:.2f} {}", value, value <= limit ? "PASS" : "FAIL");
}

int Main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  PlainOdbc db(o.connection);
  const bool postgres = db.dbms() == "PostgreSQL";
  if (!postgres && db.dbms() != "SQLite")
    throw std::runtime_error("only PostgreSQL and SQLite are benchmarked, not " + db.dbms());
  const BatchTable table{o.batches, o.tags};
  CreateBatchTable(db, table, postgres);

  // DALVEX_COMMON_APPDATA is settled before the library is initialized, so every data-source file
  // written later lands in one folder.
  DataFolder();
  orsel2_initialize();
  // With the batch table as the legacy settings' batch node, or without.
  const auto settings = [&](const char* combine, const char* log_level, bool batch_table = true) {
    Settings s{
        {"DSN", o.connection},
        {"SqlDialect", postgres ? "postgresql" : "mysql"},
        {"LeftPunctuation", "\""},
        {"RightPunctuation", "\""},
        {"UseLocalTime", "0"},
        {"CombineStatements", combine},
        {"DatabaseConnectionPoolSize", "1"},
        {"LogFileSize", "100000000"},
        {"LogLevel", log_level},
    };
    if (batch_table) {
      s.insert(s.end(), {{"BatchTable", table.Name()},
                         {"BatchIDField", "batch_id"},
                         {"StartTimeField", "start_time"},
                         {"StopTimeField", "stop_time"}});
    }
    return s;
  };
  // Integer division: with 1,000 points the step is 2,592,000 / 1,000 = 2,592 s.
  const std::int64_t step = kMonth / o.points;
  // The last point is start + step * (points - 1) = LastStart + 1,800 - 2,592 = LastStart - 792.
  // That lies inside the batch before the running one, which stops at LastStart - 600.
  const std::int64_t start = table.LastStart() + kHour / 2 - step * o.points;
  std::printf(
      "%s: %d tags of %d hourly batches (the last running), history of the last %lld days "
      "into %d points; milliseconds, median of %d alternating runs\n",
      o.label.c_str(), o.tags, o.batches, static_cast<long long>(kMonth / 86400), o.points, o.runs);
  std::printf("  %-9s %12s %5s %12s %5s %10s %10s %10s  %s\n", "read", "per tag", "stmts",
              "combined", "stmts", "hand", "per/hand", "comb/hand", "values");
  Line current, history;
  {
    // The timed sources log at level "1"; the counted ones below use "4".
    const BatchSource per_tag("BatchPerTag", settings("0", "1"), o.tags);
    const BatchSource combined("BatchCombined", settings("1", "1"), o.tags);
    {
      // Statement counts from Debug logs, in reads that also warm the caches.
      const BatchSource per_tag_counted("BatchPerTagCounted", settings("0", "4"), o.tags);
      const BatchSource combined_counted("BatchCombinedCounted", settings("1", "4"), o.tags);
      // These first calls discard what opening the sources logged, so each later count covers only
      // the read just before it.
      per_tag_counted.Statements();
      combined_counted.Statements();
      const Values hand_current = HandCurrent(db, table);
      const Values per_tag_current = per_tag_counted.Current();
      current.per_tag_statements = per_tag_counted.Statements();
      const Values combined_current = combined_counted.Current();
      current.combined_statements = combined_counted.Statements();
      const Values hand_history = HandHistory(db, table, start, step, o.points);
      const Values per_tag_history = per_tag_counted.History(start, step, o.points);
      history.per_tag_statements = per_tag_counted.Statements();
      const Values combined_history = combined_counted.History(start, step, o.points);
      history.combined_statements = combined_counted.Statements();
      // Both library results are compared with the hand-written one; either difference sets DIFFER
      // and prints its first differing element to stderr.
      const auto compare = [](Line& line, const Values& p, const Values& c, const Values& h) {
        for (const auto& [name, other] : {std::pair{"per tag", &p}, std::pair{"combined", &c}}) {
          if (const std::string difference = FirstDifference(*other, h); !difference.empty()) {
            line.values = "DIFFER";
            std::fprintf(stderr, "%s against hand-written: %s\n", name, difference.c_str());
          }
        }
      };
      compare(current, per_tag_current, combined_current, hand_current);
      compare(history, per_tag_history, combined_history, hand_history);
    }
    // Each run times all six reads one after another, so drift over the runs affects every client
    // alike. Values are checked only in the warm-up above.
    for (int run = 0; run < o.runs; ++run) {
      Values ignored;
      current.per_tag.push_back(Seconds([&] { return per_tag.Current(); }, ignored));
      current.combined.push_back(Seconds([&] { return combined.Current(); }, ignored));
      current.hand.push_back(Seconds([&] { return HandCurrent(db, table); }, ignored));
      history.per_tag.push_back(
          Seconds([&] { return per_tag.History(start, step, o.points); }, ignored));
      history.combined.push_back(
          Seconds([&] { return combined.History(start, step, o.points); }, ignored));
      history.hand.push_back(
          Seconds([&] { return HandHistory(db, table, start, step, o.points); }, ignored));
    }
  }
  // The batch sources have been closed at the end of the block above, before printing.
  Print("current", current);
  Print("history", history);

  std::printf("\n  batch-view open: %s, NumSyntheticBatchTags 2; seconds, median of %d runs\n",
              postgres ? "PostgreSQL" : "SQLite", o.runs);
  std::printf("  %-9s %12s %12s %10s\n", "names", "open+close", "hand", "open/hand");
  // Set only when 30000 is among --names; otherwise the goal line prints "not measured".
  std::optional<double> open_30000;
  for (const int names : o.names) {
    const std::string records = CreateRecordTable(db, names, postgres);
    const std::string source = fmt::format("BatchView{}", names);
    // The view source has no batch-table settings; its view element is spliced into the file
    // below.
    WriteDataSourceFile(source, settings("0", "1", false));
    {
      // The definition goes inside <settings>, after the settings.
      const std::string path = DataFolder() + "/Brannik/Orsel/Dalvex_" + source + ".xml";
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      std::string xml = text.str();
      // The view element goes before the last "</settings>". It is named after the record table,
      // has no filter columns, and sets two synthetic tags per batch name.
      xml.insert(xml.rfind("</settings>"),
                 fmt::format("  <BatchDataView ViewName=\"{}\" BatchIDColumn=\"batch_id\" "
                             "TagNameColumn=\"tag_name\" ValueColumn=\"value\" TimeColumn=\"time\" "
                             "FilterColumns=\"\" NumSyntheticBatchTags=\"2\"/>\n",
                             records));
      std::ofstream(path, std::ios::trunc) << xml;
    }
    std::vector<double> open, hand;
    for (int run = 0; run < o.runs; ++run) {
      std::uint32_t tags = 0;
      // The timed span covers the open, the walk over the nodes and the close.
      open.push_back(Seconds(
          [&] {
            orsel2_connection connection = nullptr;
            if (orsel2_connectionOpen(source.c_str(), &connection) != ORSEL2_OK)
              throw std::runtime_error("cannot open " + source);
            // The tags of the view's node, which is named after the view.
            std::uint32_t nodes = 0, count = 0;
            orsel2_connectionGetNumNodes(connection, &nodes);
            for (std::uint32_t n = 0; n < nodes; ++n) {
              orsel2_node node = nullptr;
              orsel2_string name = nullptr;
              orsel2_connectionGetNode(connection, n, &node);
              orsel2_nodeGetName(node, &name);
              // The tag count is read only from the node named after the record table; it stays 0
              // when no node has that name.
              if (TakeString(name) == records) orsel2_nodeGetNumTags(node, &count);
            }
            orsel2_connectionClose(connection);
            return count;
          },
          tags));
      // Each name gives its own tag plus two synthetic ones, so 10,000 names must produce 30,000
      // tags.
      if (tags != static_cast<std::uint32_t>(3 * names))
        throw std::runtime_error(fmt::format("{} tags instead of {}", tags, 3 * names));
      std::size_t fetched = 0;
      // The hand-written side fetches every distinct tag name row by row; the count it returns is
      // not checked.
      hand.push_back(Seconds(
          [&] {
            std::vector<std::string> names_read;
            db.Query(fmt::format("SELECT DISTINCT tag_name FROM {}", records), [&](SQLHSTMT h) {
              names_read.push_back(PlainOdbc::Text(h, 1).value_or(""));
              return true;
            });
            return names_read.size();
          },
          fetched));
    }
    const double o_median = Median(open), h_median = Median(hand);
    std::printf("  %-9d %12.3f %12.3f %10.1f\n", names, o_median, h_median, o_median / h_median);
    if (names == 30000) open_30000 = o_median;
  }

  std::printf(
      "\n  goals: current combined/hand <= 3: %s; history combined/hand <= 3: %s; "
      "open of 30,000 names <= 0.2 s: %s\n",
      Goal(Median(current.combined) / Median(current.hand), 3).c_str(),
      Goal(Median(history.combined) / Median(history.hand), 3).c_str(),
      open_30000 ? Goal(*open_30000, 0.2).c_str() : "not measured");
  orsel2_uninitialize();
  // Exit code 0 means both reads matched the hand-written values; timings and goals do not affect
  // it, and errors end in 2 through main.
  return current.values == "same" && history.values == "same" ? 0 : 1;
}

}  // namespace
}  // namespace dalvex::bench

// Any std::exception is reported on stderr and gives exit code 2, kept apart from Main's 1 for
// differing values.
int main(int argc, char** argv) {
  try {
    return dalvex::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dalvex_batch_bench: %s\n", error.what());
    return 2;
  }
}
