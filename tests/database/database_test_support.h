// Databases and loggers for the tests of the database layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/session.h"
#include "database/sql_dialect.h"
#include "logging/ilogger.h"
#include "support/temp_folder.h"

namespace dalvex::testing {

// A server of scripts/testdb, as its env.sh describes it.
struct TestServer {
  std::string dsn;
  std::string user;
  std::string password;
  std::string port;
  std::string socket;  // PostgreSQL: the socket's folder; MariaDB: the socket file
  // DSN, user and password with the brace quoting that the password needs.
  std::string ConnectionString() const;
};
using PgServer = TestServer;
using MariaDbServer = TestServer;

// The server, or nothing when DALVEX_TEST_PG_DSN (DALVEX_TEST_MARIADB_DSN) is unset.
std::optional<PgServer> FindPgServer();
std::optional<MariaDbServer> FindMariaDbServer();

// Skips the test when there is no such server, except under CI=true, where a missing server
// fails it: CI must run these tests.
#define DALVEX_REQUIRE_SERVER_(server, find, variable)                                   \
  const std::optional<::dalvex::testing::TestServer> server = ::dalvex::testing::find(); \
  if (!server) {                                                                         \
    if (::dalvex::testing::RunningInCi()) {                                              \
      FAIL() << "CI=true but " variable " is unset: start scripts/testdb";               \
    }                                                                                    \
    GTEST_SKIP() << variable " is unset";                                                \
  }
#define DALVEX_REQUIRE_PG(server) DALVEX_REQUIRE_SERVER_(server, FindPgServer, "DALVEX_TEST_PG_DSN")
#define DALVEX_REQUIRE_MARIADB(server) \
  DALVEX_REQUIRE_SERVER_(server, FindMariaDbServer, "DALVEX_TEST_MARIADB_DSN")

bool RunningInCi();

class TestDatabase;

// A test run once on each kind of database (SQLite, PostgreSQL, MariaDB); db_ is its fresh
// database. The parameter is the kind's number.
class EveryDatabaseTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override;
  std::unique_ptr<TestDatabase> db_;
};

// Instantiates an EveryDatabaseTest subclass for every kind.
#define DALVEX_ON_EVERY_DATABASE(Fixture)                                                         \
  INSTANTIATE_TEST_SUITE_P(Drivers, Fixture, ::testing::Values(0, 1, 2),                          \
                           [](const ::testing::TestParamInfo<int>& info) {                        \
                             return ::dalvex::testing::KindName(                                  \
                                 static_cast<::dalvex::testing::TestDatabase::Kind>(info.param)); \
                           })

// The SQLite data source of scripts/testdb pointed at `file`.
std::string SqliteConnectionString(const std::string& file);

// Runs statements for a test's set-up, on a session of its own.
void Execute(const std::string& connection_string, const std::vector<std::string>& statements);

// One database for a test: a SQLite file in a temporary folder, a fresh schema on the
// PostgreSQL server or a fresh database on the MariaDB server (either dropped at the end),
// reached through a session of its own.
class TestDatabase {
 public:
  enum class Kind { kSqlite = 0, kPostgres = 1, kMariaDb = 2 };
  // Nothing when the kind's server is missing (see DALVEX_REQUIRE_PG for the CI rule).
  static std::unique_ptr<TestDatabase> Create(Kind kind);
  ~TestDatabase();

  Kind kind() const { return kind_; }
  bool is_postgres() const { return kind_ == Kind::kPostgres; }
  bool is_mariadb() const { return kind_ == Kind::kMariaDb; }
  // The PostgreSQL schema or the MariaDB database of this database; empty for SQLite.
  const std::string& schema() const { return schema_; }
  // Connects to this database, the schema being the first on the search path. This is what
  // the library is given: on MariaDB the server's own sql_mode, identifiers between backticks.
  const std::string& connection_string() const { return connection_string_; }
  // How the library is set up to write SQL for this kind: its dialect ("postgresql" for
  // SQLite too), the kind's identifier quotes (backticks on MariaDB, double quotes elsewhere),
  // the schema, times in UTC.
  SqlSettings sql_settings() const;
  // `name` as an identifier between the kind's quotes.
  std::string Quote(std::string_view name) const;
  // The quoted table, after "schema." where there is a schema.
  std::string Table(std::string_view name) const;
  // `statement`, written with identifiers between double quotes, with each double quote outside
  // its text literals turned into this kind's quote: a statement as the library writes it here.
  std::string Requote(std::string_view statement) const;
  // connection_string() with `mode` (e.g. "NO_BACKSLASH_ESCAPES") added to the session's
  // sql_mode. MariaDB only.
  std::string WithSqlMode(std::string_view mode) const;
  // The column type for any point in time: DATETIME on MariaDB, whose TIMESTAMP only reaches from
  // 1970 to 2038; TIMESTAMP elsewhere.
  std::string timestamp_type() const { return is_mariadb() ? "DATETIME" : "TIMESTAMP"; }
  // The test's own session. On MariaDB it also reads double quotes around identifiers
  // (sql_mode ANSI_QUOTES), so that set-up statements are written once for every kind.
  Session& session() { return session_; }
  void Execute(const std::vector<std::string>& statements);

 private:
  TestDatabase() = default;
  Kind kind_ = Kind::kSqlite;
  std::optional<TempFolder> folder_;
  std::string schema_;
  std::string admin_connection_string_;
  std::string connection_string_;
  Session session_;
};

std::string KindName(TestDatabase::Kind kind);

// Keeps every entry; safe on any thread.
class RecordingLogger : public ILogger {
 public:
  struct Entry {
    std::int32_t level;
    std::string message;
    std::string context;
    std::string detail;
  };
  void Log(std::int32_t level, std::string_view message, std::string_view context,
           std::string_view detail) override;
  std::vector<Entry> entries();
  // How many entries have exactly this message.
  int Count(std::string_view message);

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace dalvex::testing
