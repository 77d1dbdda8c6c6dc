// The open of a data source with many direct-mode tables, beside what plain ODBC pays for the
// same column names: one SQLColumns call over the whole catalog, and one call per table (what
// an open that asks table by table costs). Runs alternate; medians are printed.
//
//   dalvex_direct_mode_open_bench CONNECTION_STRING [TABLES] [COLUMNS] [RUNS]
//
// Creates the tables OpenBench0000... (a TIME column and COLUMNS value columns) where they are
// missing, in the connection's default schema, with double-quoted names (SQLite, PostgreSQL),
// and drops those it created at the end.
// The data source is written into DALVEX_COMMON_APPDATA (a temporary folder when unset).
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data_source_file.h"
#include "orsel2.h"
#include "timing.h"

namespace {

[[noreturn]] void Fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  std::fprintf(stderr, "%s failed: %s %s\n", what, state, text);
  std::exit(1);
}

// A plain ODBC connection of its own.
class PlainConnection {
 public:
  explicit PlainConnection(const std::string& connection_string) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::string text = connection_string;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
      Fail("SQLDriverConnect", SQL_HANDLE_DBC, dbc_);
    }
  }
  ~PlainConnection() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  PlainConnection(const PlainConnection&) = delete;
  PlainConnection& operator=(const PlainConnection&) = delete;

  // False when the statement failed (an existing table, say).
  bool Execute(const std::string& statement) {
    SQLHSTMT handle = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &handle);
    std::string text = statement;
    const bool ok =
        SQL_SUCCEEDED(SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS));
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return ok;
  }

  // The column rows that SQLColumns lists for `table` (every table when null), each name read.
  long Columns(const char* table) {
    SQLHSTMT handle = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &handle);
    if (!SQL_SUCCEEDED(SQLColumns(handle, nullptr, 0, nullptr, 0,
                                  reinterpret_cast<SQLCHAR*>(const_cast<char*>(table)),
                                  table != nullptr ? SQL_NTS : 0, nullptr, 0))) {
      Fail("SQLColumns", SQL_HANDLE_STMT, handle);
    }
    long rows = 0;
    SQLCHAR name[256];
    SQLLEN length = 0;
    while (SQL_SUCCEEDED(SQLFetch(handle))) {
      SQLGetData(handle, 3, SQL_C_CHAR, name, sizeof name, &length);
      SQLGetData(handle, 4, SQL_C_CHAR, name, sizeof name, &length);
      ++rows;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return rows;
  }

 private:
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

// Tags over every node of an open data source.
long TagsOf(orsel2_connection connection) {
  uint32_t nodes = 0;
  orsel2_connectionGetNumNodes(connection, &nodes);
  long tags = 0;
  for (uint32_t i = 0; i < nodes; ++i) {
    orsel2_node node = nullptr;
    uint32_t count = 0;
    orsel2_connectionGetNode(connection, i, &node);
    orsel2_nodeGetNumTags(node, &count);
    tags += count;
  }
  return tags;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CONNECTION_STRING [TABLES] [COLUMNS] [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string connection_string = argv[1];
  const int tables = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int columns = argc > 3 ? std::atoi(argv[3]) : 5;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

  std::vector<std::string> names;
  std::vector<std::string> created;
  std::string setting;
  {
    PlainConnection setup(connection_string);
    for (int t = 0; t < tables; ++t) {
      char name[32];
      std::snprintf(name, sizeof name, "OpenBench%04d", t);
      names.emplace_back(name);
      setting += std::string(t == 0 ? "" : "|") + name;
      std::string statement = "CREATE TABLE \"" + names.back() + "\" (\"TIME\" TIMESTAMP";
      for (int c = 0; c < columns; ++c) statement += ", \"v" + std::to_string(c) + "\" FLOAT";
      if (setup.Execute(statement + ")")) created.push_back(names.back());
    }
  }
  dalvex::bench::WriteDataSourceFile(
      "DirectOpen", {{"DSN", connection_string}, {"Tables", setting}, {"LogLevel", "3"}});
  orsel2_initialize();

  const long expected = static_cast<long>(tables) * (columns + 1);
  std::vector<double> open_s, one_call_s, per_table_s;
  for (int run = 0; run < runs; ++run) {
    long tags = 0;
    open_s.push_back(dalvex::bench::Seconds(
        [&] {
          orsel2_connection connection = nullptr;
          if (orsel2_connectionOpen("DirectOpen", &connection) != ORSEL2_OK) return -1L;
          const long found = TagsOf(connection);
          orsel2_connectionClose(connection);
          return found;
        },
        tags));
    if (tags != expected) {
      std::fprintf(stderr, "the open found %ld tags, not %ld\n", tags, expected);
      return 1;
    }
    long rows = 0;
    one_call_s.push_back(dalvex::bench::Seconds(
        [&] {
          PlainConnection plain(connection_string);
          return plain.Columns(nullptr);
        },
        rows));
    if (rows < expected) {
      std::fprintf(stderr, "one SQLColumns call listed %ld rows, fewer than %ld\n", rows, expected);
      return 1;
    }
    if (run < 2) {  // table by table is slow; two runs show it
      per_table_s.push_back(dalvex::bench::Seconds(
          [&] {
            PlainConnection plain(connection_string);
            long listed = 0;
            for (const std::string& name : names) listed += plain.Columns(name.c_str());
            return listed;
          },
          rows));
    }
  }
  const double open = dalvex::bench::Median(open_s);
  const double one_call = dalvex::bench::Median(one_call_s);
  std::printf(
      "direct-mode open of %d tables of %d columns, %d runs (medians; plain ODBC "
      "connects and disconnects as the open does)\n",
      tables, columns + 1, runs);
  std::printf("  %-44s %9.3f s\n", "orsel2_connectionOpen + close", open);
  std::printf("  %-44s %9.3f s\n", "plain ODBC: one SQLColumns over the catalog", one_call);
  std::printf("  %-44s %9.3f s\n", "plain ODBC: one SQLColumns per table",
              dalvex::bench::Median(per_table_s));
  std::printf("  open / one SQLColumns: %.2fx\n", open / one_call);
  PlainConnection cleanup(connection_string);
  for (const std::string& name : created) cleanup.Execute("DROP TABLE \"" + name + "\"");
  return 0;
}
