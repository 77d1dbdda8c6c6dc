#include "database_test_support.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "database/connection_string.h"

namespace dalvex::testing {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string PgServer::ConnectionString() const {
  return fmt::format("DSN={};Uid={};Pwd={};", dsn, ConnectionAttributeValue(user),
                     ConnectionAttributeValue(password));
}

std::optional<PgServer> FindPgServer() {
  PgServer server{Env("DALVEX_TEST_PG_DSN"), Env("DALVEX_TEST_PG_USER"),
                  Env("DALVEX_TEST_PG_PASSWORD"), Env("DALVEX_TEST_PG_PORT"),
                  Env("DALVEX_TEST_PG_SOCKET")};
  if (server.dsn.empty()) return std::nullopt;
  return server;
}

bool RunningInCi() { return Env("CI") == "true"; }

void BothDatabasesTest::SetUp() {
  if (GetParam() == 1) {
    DALVEX_REQUIRE_PG(server);
  }
  db_ = TestDatabase::Create(GetParam() == 0 ? TestDatabase::Kind::kSqlite
                                             : TestDatabase::Kind::kPostgres);
  ASSERT_NE(db_, nullptr);
}

std::string SqliteConnectionString(const std::string& file) {
  const std::string dsn = Env("DALVEX_TEST_SQLITE_DSN");
  return fmt::format("DSN={};Database={};", dsn.empty() ? "DalvexTestSQLite" : dsn, file);
}

void Execute(const std::string& connection_string, const std::vector<std::string>& statements) {
  Session session;
  session.Open(connection_string);
  for (const std::string& statement : statements) session.ExecuteSQL(statement);
}

std::unique_ptr<TestDatabase> TestDatabase::Create(Kind kind) {
  std::unique_ptr<TestDatabase> db(new TestDatabase());
  db->kind_ = kind;
  if (kind == Kind::kSqlite) {
    db->folder_.emplace();
    db->connection_string_ = SqliteConnectionString(db->folder_->path() + "/test.sqlite");
  } else {
    const std::optional<PgServer> server = FindPgServer();
    if (!server) return nullptr;
    static std::atomic<int> counter{0};
    db->schema_ = fmt::format("t{}_{}", ::getpid(), counter++);
    db->admin_connection_string_ = server->ConnectionString();
    testing::Execute(db->admin_connection_string_,
                     {fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", db->schema_),
                      fmt::format("CREATE SCHEMA {}", db->schema_)});
    // psqlODBC sends ConnSettings as SQL right after connecting.
    db->connection_string_ = db->admin_connection_string_ +
                             fmt::format("ConnSettings={{SET search_path TO {}}};", db->schema_);
  }
  db->session_.Open(db->connection_string_);
  return db;
}

TestDatabase::~TestDatabase() {
  session_.Close();
  if (kind_ == Kind::kPostgres) {
    try {
      testing::Execute(admin_connection_string_,
                       {fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_)});
    } catch (...) {
      // A schema left behind only costs space on a throw-away server.
    }
  }
}

void TestDatabase::Execute(const std::vector<std::string>& statements) {
  for (const std::string& statement : statements) session_.ExecuteSQL(statement);
}

std::string KindName(TestDatabase::Kind kind) {
  return kind == TestDatabase::Kind::kSqlite ? "SQLite" : "PostgreSQL";
}

void RecordingLogger::Log(std::int32_t level, std::string_view message, std::string_view context,
                          std::string_view detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({level, std::string(message), std::string(context), std::string(detail)});
}

std::vector<RecordingLogger::Entry> RecordingLogger::entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

int RecordingLogger::Count(std::string_view message) {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const Entry& entry : entries_) count += entry.message == message ? 1 : 0;
  return count;
}

}  // namespace dalvex::testing
