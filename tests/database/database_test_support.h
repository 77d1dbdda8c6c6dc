// Databases and loggers for the tests of the database layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database/session.h"
#include "logging/ilogger.h"
#include "support/temp_folder.h"

namespace dalvex::testing {

// The PostgreSQL server of scripts/testdb, as its env.sh describes it.
struct PgServer {
  std::string dsn;
  std::string user;
  std::string password;
  std::string port;
  std::string socket;
  // DSN, user and password with the brace quoting that the password needs.
  std::string ConnectionString() const;
};

// The server, or nothing when DALVEX_TEST_PG_DSN is unset.
std::optional<PgServer> FindPgServer();

// Skips the test when there is no PostgreSQL server, except under CI=true, where a missing
// server fails it: CI must run these tests.
#define DALVEX_REQUIRE_PG(server)                                                              \
  const std::optional<::dalvex::testing::PgServer> server = ::dalvex::testing::FindPgServer(); \
  if (!server) {                                                                               \
    if (::dalvex::testing::RunningInCi()) {                                                    \
      FAIL() << "CI=true but DALVEX_TEST_PG_DSN is unset: start scripts/testdb";               \
    }                                                                                          \
    GTEST_SKIP() << "DALVEX_TEST_PG_DSN is unset";                                             \
  }

bool RunningInCi();

class TestDatabase;

// A test run once on SQLite and once on PostgreSQL; db_ is its fresh database.
class BothDatabasesTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override;
  std::unique_ptr<TestDatabase> db_;
};

// Instantiates a BothDatabasesTest subclass for both kinds.
#define DALVEX_ON_BOTH_DATABASES(Fixture)                                                   \
  INSTANTIATE_TEST_SUITE_P(Drivers, Fixture, ::testing::Values(0, 1),                       \
                           [](const ::testing::TestParamInfo<int>& info) {                  \
                             return std::string(info.param == 0 ? "SQLite" : "PostgreSQL"); \
                           })

// The SQLite data source of scripts/testdb pointed at `file`.
std::string SqliteConnectionString(const std::string& file);

// Runs statements for a test's set-up, on a session of its own.
void Execute(const std::string& connection_string, const std::vector<std::string>& statements);

// One database for a test: a SQLite file in a temporary folder, or a fresh schema on the
// PostgreSQL server (dropped at the end), reached through a session of its own.
class TestDatabase {
 public:
  enum class Kind { kSqlite, kPostgres };
  // Nothing when the kind's server is missing (see DALVEX_REQUIRE_PG for the CI rule).
  static std::unique_ptr<TestDatabase> Create(Kind kind);
  ~TestDatabase();

  Kind kind() const { return kind_; }
  bool is_postgres() const { return kind_ == Kind::kPostgres; }
  // The PostgreSQL schema of this database; empty for SQLite.
  const std::string& schema() const { return schema_; }
  // Connects to this database, the schema being the first on the search path.
  const std::string& connection_string() const { return connection_string_; }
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
