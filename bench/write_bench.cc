// How a historical write costs with the rows of one call: 2,000 and 10,000 rows of two REAL tags
// (a null in every tenth row), each written three ways in alternating runs, each into a table of
// its own:
//   rows      orsel2_connectionWriteHistoricalDataEx on a direct-mode data source,
//             CombineStatements 0 (one INSERT per row);
//   combined  the same with CombineStatements 1 (multi-row INSERTs);
//   array     a prepared INSERT with arrays of 1,000 parameter sets (SQL_ATTR_PARAMSET_SIZE)
//             through plain ODBC, committed once: the yardstick.
// Prints the median wall times, the statements the library logged for one call, the ratios to
// the array insert, and whether the three tables hold the same rows, field by field.
//
//   dalvex_write_bench --connection CONNECTION_STRING [--label NAME] [--rows 2000,10000]
//       [--runs 5] [--dialect postgresql]
//
// --dialect is the data source's SqlDialect: postgresql for PostgreSQL and SQLite, mysql for
// MariaDB. The timed library writes log errors only; the counted one, before them, logs at Debug.
#include <fmt/format.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_source_file.h"
#include "database/database_error.h"
#include "database/result_set.h"
#include "database/session.h"
#include "database/session_handles.h"
#include "orsel2.h"
#include "platform/utf16.h"
#include "timing.h"

namespace dalvex::bench {
namespace {

constexpr std::int64_t kStart = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr std::int32_t kStep = 1;
constexpr SQLULEN kParameterSets = 1000;

struct Options {
  std::string connection;
  std::string label = "database";
  std::vector<int> rows = {2000, 10000};
  int runs = 5;
  std::string dialect = "postgresql";
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--connection") {
      o.connection = value;
    } else if (key == "--label") {
      o.label = value;
    } else if (key == "--runs") {
      o.runs = std::stoi(value);
    } else if (key == "--dialect") {
      o.dialect = value;
    } else if (key == "--rows") {
      o.rows.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');) o.rows.push_back(std::stoi(item));
    } else {
      throw std::invalid_argument("unknown option " + key);
    }
  }
  if (o.connection.empty()) throw std::invalid_argument("--connection is required");
  if (o.rows.empty() || o.runs < 1) throw std::invalid_argument("--rows or --runs is empty");
  return o;
}

// The two values of row i; NaN stands for null.
float A(int i) { return static_cast<float>(i) * 0.5f; }
float B(int i) { return i % 10 == 0 ? std::nanf("") : static_cast<float>(-i) / 3; }

void Execute(Session& session, const std::string& statement) { session.ExecuteSQL(statement); }

void CreateTable(Session& session, const std::string& name) {
  try {
    Execute(session, "DROP TABLE " + name);
  } catch (const DatabaseError&) {
    // Not there yet.
  }
  Execute(session, fmt::format("CREATE TABLE {} (ts TIMESTAMP, a REAL, b REAL)", name));
}

// Every row of `table` in time order, as text: the time's fields and each value as the float a
// host gets.
std::vector<std::string> Stored(Session& session, const std::string& table) {
  ResultSet result(session);
  result.Open(fmt::format("SELECT ts, a, b FROM {} ORDER BY ts", table));
  std::vector<std::string> rows;
  for (; !result.IsEOF(); result.MoveNext()) {
    std::string row;
    for (std::uint16_t c = 0; c < 3; ++c) {
      const DbValue& v = result.Value(c);
      if (v.kind == DbKind::kNull) {
        row += "null ";
      } else if (v.kind == DbKind::kDate) {
        const DbTimestamp& t = v.timestamp;
        row += fmt::format("{}-{}-{} {}:{}:{}.{} ", t.year, t.month, t.day, t.hour, t.minute,
                           t.second, t.fraction);
      } else if (v.kind == DbKind::kSingle || v.kind == DbKind::kDouble) {
        // As a host reads it: SQLite keeps the double that the array client bound, where a
        // literal gives the float's shortest text.
        row += fmt::format("{} ", static_cast<float>(v.real));
      } else {
        row +=
            fmt::format("{}:{}{} ", static_cast<int>(v.kind), platform::ToUtf8(v.wide), v.narrow);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// The yardstick: one prepared INSERT, its parameters bound as arrays, committed once.
[[gnu::noinline]] void RunArray(Session& session, const std::string& table, int rows) {
  const SQLHDBC connection = odbc::ConnectionOf(session);
  odbc::Check(SQLSetConnectAttrW(connection, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, connection, "SQLSetConnectAttrW");
  odbc::StatementHandle statement = odbc::NewStatement(session);
  const SQLHSTMT h = statement.get();
  std::u16string text =
      platform::ExactUtf16(fmt::format("INSERT INTO {} (ts, a, b) VALUES (?, ?, ?)", table))
          .value();
  odbc::Check(SQLPrepareW(h, odbc::Wide(text), SQL_NTS), SQL_HANDLE_STMT, h, "SQLPrepareW");
  std::vector<SQL_TIMESTAMP_STRUCT> times(kParameterSets);
  std::vector<float> a(kParameterSets), b(kParameterSets);
  std::vector<SQLLEN> time_ind(kParameterSets, 0), a_ind(kParameterSets, 0),
      b_ind(kParameterSets, 0);
  SQLULEN processed = 0;
  SQLSetStmtAttrW(h, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0);
  SQLSetStmtAttrW(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  odbc::Check(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19,
                               0, times.data(), sizeof(SQL_TIMESTAMP_STRUCT), time_ind.data()),
              SQL_HANDLE_STMT, h, "SQLBindParameter");
  odbc::Check(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, a.data(),
                               sizeof(float), a_ind.data()),
              SQL_HANDLE_STMT, h, "SQLBindParameter");
  odbc::Check(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, b.data(),
                               sizeof(float), b_ind.data()),
              SQL_HANDLE_STMT, h, "SQLBindParameter");
  for (int begin = 0; begin < rows; begin += static_cast<int>(kParameterSets)) {
    const int count = std::min(rows - begin, static_cast<int>(kParameterSets));
    for (int k = 0; k < count; ++k) {
      const int i = begin + k;
      const std::time_t seconds = static_cast<std::time_t>(kStart + std::int64_t{i} * kStep);
      std::tm utc{};
      gmtime_r(&seconds, &utc);
      times[k] = {static_cast<SQLSMALLINT>(utc.tm_year + 1900),
                  static_cast<SQLUSMALLINT>(utc.tm_mon + 1),
                  static_cast<SQLUSMALLINT>(utc.tm_mday),
                  static_cast<SQLUSMALLINT>(utc.tm_hour),
                  static_cast<SQLUSMALLINT>(utc.tm_min),
                  static_cast<SQLUSMALLINT>(utc.tm_sec),
                  0};
      a[k] = A(i);
      b[k] = B(i);
      b_ind[k] = std::isnan(b[k]) ? SQL_NULL_DATA : 0;
    }
    SQLSetStmtAttrW(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count), 0);
    odbc::Check(SQLExecute(h), SQL_HANDLE_STMT, h, "SQLExecute");
  }
  odbc::Check(SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT), SQL_HANDLE_DBC, connection,
              "SQLEndTran");
  SQLSetConnectAttrW(connection, SQL_ATTR_AUTOCOMMIT,
                     reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

struct VectorFree {
  void operator()(orsel2_vector vector) const { orsel2_vectorFree(vector); }
};
using Vector = std::unique_ptr<orsel2_vector_object, VectorFree>;

// A direct-mode data source on one table, opened as a host opens it, with the value vectors of
// the longest write made once.
class Writer {
 public:
  Writer(const std::string& name, const Options& o, const std::string& table, bool combine,
         bool debug, int rows)
      : log_(WriteDataSourceFile(name, {{"DSN", o.connection},
                                        {"SqlDialect", o.dialect},
                                        {"Tables", table},
                                        {"TimeField", "ts"},
                                        {"UseLocalTime", "0"},
                                        {"QueryTimeout", "600"},
                                        {"CombineStatements", combine ? "1" : "0"},
                                        {"LogFileSize", "1000000000"},
                                        {"LogLevel", debug ? "4" : "1"}})) {
    if (orsel2_connectionOpen(name.c_str(), &connection_) != ORSEL2_OK)
      throw std::runtime_error("cannot open " + name + "; see " + log_);
    orsel2_node node = nullptr;
    if (orsel2_connectionGetNode(connection_, 0, &node) != ORSEL2_OK)
      throw std::runtime_error("no node in " + name);
    for (std::uint32_t k = 0; k < 3; ++k) {
      orsel2_tag tag = nullptr;
      orsel2_string tag_name = nullptr;
      char text[16] = {};
      std::uint32_t size = sizeof text - 1;
      orsel2_nodeGetTag(node, k, &tag);
      orsel2_tagGetName(tag, &tag_name);
      orsel2_stringCopy(tag_name, text, &size);
      orsel2_stringFree(tag_name);
      if (std::string(text) != "ts") tags_.push_back(tag);
    }
    if (tags_.size() != 2) throw std::runtime_error("the tags of " + table + " are not ts, a, b");
    for (int i = 0; i < rows; ++i) {
      orsel2_vector vector = nullptr;
      orsel2_vectorCreate(2, &vector);
      orsel2_vectorSetFloat(vector, 0, A(i));
      if (!std::isnan(B(i))) orsel2_vectorSetFloat(vector, 1, B(i));
      vectors_.emplace_back(vector);
      handles_.push_back(vector);
    }
  }
  ~Writer() { orsel2_connectionClose(connection_); }

  void Write(int rows) const {
    if (orsel2_connectionWriteHistoricalDataEx(connection_, tags_.data(), 2, kStart, kStep,
                                               static_cast<std::uint32_t>(rows),
                                               handles_.data()) != ORSEL2_OK)
      throw std::runtime_error("a write failed; see " + log_);
  }
  // The statements the log shows since it was emptied.
  std::size_t Statements() const {
    std::ifstream file(log_);
    std::size_t count = 0;
    for (std::string line; std::getline(file, line);)
      count += line.find("Executing query: ") != std::string::npos;
    return count;
  }
  void ClearLog() const { std::ofstream(log_, std::ios::trunc).flush(); }

 private:
  std::string log_;
  orsel2_connection connection_ = nullptr;
  std::vector<orsel2_tag> tags_;
  std::vector<Vector> vectors_;
  std::vector<orsel2_vector> handles_;
};

int Main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  Session session;
  if (!session.Open(o.connection)) throw std::runtime_error("cannot connect");
  const int most = *std::max_element(o.rows.begin(), o.rows.end());
  const std::vector<std::string> clients = {"rows", "combined", "array"};
  for (const std::string& client : clients) CreateTable(session, "write_" + client);

  std::map<std::string, std::unique_ptr<Writer>> timed, counted;
  for (const bool combine : {false, true}) {
    const std::string client = combine ? "combined" : "rows";
    timed[client] =
        std::make_unique<Writer>("Write_" + client, o, "write_" + client, combine, false, most);
    counted[client] =
        std::make_unique<Writer>("Counted_" + client, o, "write_" + client, combine, true, most);
  }

  std::printf("== %s: history writes of 2 REAL tags, median of %d alternating runs\n",
              o.label.c_str(), o.runs);
  std::printf("  %8s %10s %10s %10s %12s %12s %10s %10s  %s\n", "rows", "rows s", "combined s",
              "array s", "rows stmts", "comb. stmts", "rows/arr", "comb/arr", "stored rows");
  for (const int rows : o.rows) {
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::size_t> statements;
    const auto empty = [&](const std::string& client) {
      Execute(session, "DELETE FROM write_" + client);
    };
    // One counted write each, which also warms the connections.
    for (const auto& [client, writer] : counted) {
      empty(client);
      writer->ClearLog();
      writer->Write(rows);
      statements[client] = writer->Statements();
    }
    for (int run = 0; run < o.runs; ++run) {
      for (const std::string& client : clients) {
        empty(client);
        const auto start = std::chrono::steady_clock::now();
        if (client == "array") {
          RunArray(session, "write_array", rows);
        } else {
          timed[client]->Write(rows);
        }
        seconds[client].push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
    }
    const std::vector<std::string> reference = Stored(session, "write_array");
    std::string same;
    if (reference.size() != static_cast<std::size_t>(rows)) same = "array MISSING ROWS ";
    for (const char* client : {"rows", "combined"}) {
      if (Stored(session, std::string("write_") + client) != reference)
        same += fmt::format("{} DIFFERS ", client);
    }
    if (same.empty()) same = "same";
    const double array = Median(seconds["array"]);
    std::printf("  %8d %10.3f %10.3f %10.3f %12zu %12zu %10.1f %10.2f  %s\n", rows,
                Median(seconds["rows"]), Median(seconds["combined"]), array, statements["rows"],
                statements["combined"], Median(seconds["rows"]) / array,
                Median(seconds["combined"]) / array, same.c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace
}  // namespace dalvex::bench

int main(int argc, char** argv) {
  try {
    return dalvex::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dalvex_write_bench: %s\n", error.what());
    return 1;
  }
}
