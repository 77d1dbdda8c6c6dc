/*
 * Builds the databases and loggers that the database-layer tests share. FindServer reads a
 * server's DSN, user, password, port and socket from DALVEX_TEST_* environment variables.
 * EveryDatabaseTest::SetUp turns its parameter into a Kind, skips or fails when that server is
 * missing, and then calls TestDatabase::Create. Create gives each test a fresh SQLite file,
 * PostgreSQL schema or MariaDB database, and the destructor drops that schema or database again.
 * RecordingLogger guards its entries with a mutex so that logging threads and the test can read
 * and write them together.
 */
#include "database_test_support.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "database/connection_string.h"

namespace dalvex::testing {
namespace {

// DALVEX_TEST_<prefix>_DSN and its companions.
std::optional<TestServer> FindServer(std::string_view prefix) {
  // With prefix "PG", variable("DSN") reads DALVEX_TEST_PG_DSN.
  const auto variable = [prefix](const char* name) {
    return EnvText(fmt::format("DALVEX_TEST_{}_{}", prefix, name).c_str());
  };
  TestServer server{variable("DSN"), variable("USER"), variable("PASSWORD"), variable("PORT"),
                    variable("SOCKET")};
  // Only the DSN decides whether the server is there. The user, password, port and socket may stay
  // empty.
  if (server.dsn.empty()) return std::nullopt;
  return server;
}

}  // namespace

// The user and password go through ConnectionAttributeValue, so a ";" or a brace in them cannot
// end or add an attribute. The DSN is inserted as it is.
std::string TestServer::ConnectionString() const {
  return fmt::format("DSN={};Uid={};Pwd={};", dsn, ConnectionAttributeValue(user),
                     ConnectionAttributeValue(password));
}

std::optional<PgServer> FindPgServer() { return FindServer("PG"); }

std::optional<MariaDbServer> FindMariaDbServer() { return FindServer("MARIADB"); }

bool RunningInCi() { return EnvText("CI") == "true"; }

// The DALVEX_REQUIRE_* macros return from SetUp when they skip or fail, so Create never runs
// without a server. The ASSERT_NE then only catches a server that vanished between the two
// lookups.
void EveryDatabaseTest::SetUp() {
  const auto kind = static_cast<TestDatabase::Kind>(GetParam());
  if (kind == TestDatabase::Kind::kPostgres) {
    DALVEX_REQUIRE_PG(server);
  } else if (kind == TestDatabase::Kind::kMariaDb) {
    DALVEX_REQUIRE_MARIADB(server);
  }
  db_ = TestDatabase::Create(kind);
  ASSERT_NE(db_, nullptr);
}

// Without DALVEX_TEST_SQLITE_DSN the data source named DalvexTestSQLite is used.
std::string SqliteConnectionString(const std::string& file) {
  const std::string dsn = EnvText("DALVEX_TEST_SQLITE_DSN");
  return fmt::format("DSN={};Database={};", dsn.empty() ? "DalvexTestSQLite" : dsn, file);
}

// The statements run in order. A statement that throws stops the rest, and the exception reaches
// the caller.
void Execute(const std::string& connection_string, const std::vector<std::string>& statements) {
  Session session;
  session.Open(connection_string);
  for (const std::string& statement : statements) session.ExecuteSQL(statement);
}

// On SQLite nothing is created on a server: the file in the new temporary folder is the database,
// and schema_ stays empty.
std::unique_ptr<TestDatabase> TestDatabase::Create(Kind kind) {
  std::unique_ptr<TestDatabase> db(new TestDatabase());
  db->kind_ = kind;
  if (kind == Kind::kSqlite) {
    db->folder_.emplace();
    db->connection_string_ = SqliteConnectionString(db->folder_->path() + "/test.sqlite");
    db->session_.Open(db->connection_string_);
    return db;
  }
  const std::optional<TestServer> server =
      kind == Kind::kPostgres ? FindPgServer() : FindMariaDbServer();
  if (!server) return nullptr;
  // The schema name joins the process id with a per-process counter, such as t4242_0 and then
  // t4242_1. Tests in parallel processes or in the same process therefore never share a schema.
  static std::atomic<int> counter{0};
  db->schema_ = fmt::format("t{}_{}", ::getpid(), counter++);
  db->admin_connection_string_ = server->ConnectionString();
  // On MariaDB the fresh database plays the schema's part. A database with the same name left
  // behind by an earlier process is dropped first.
  if (kind == Kind::kMariaDb) {
    testing::Execute(db->admin_connection_string_,
                     {fmt::format("DROP DATABASE IF EXISTS {}", db->schema_),
                      fmt::format("CREATE DATABASE {}", db->schema_)});
    db->connection_string_ =
        db->admin_connection_string_ + fmt::format("Database={};", db->schema_);
    // Only the test's own session gets ANSI_QUOTES. connection_string_, which the library is
    // given, keeps the server's sql_mode.
    db->session_.Open(db->WithSqlMode("ANSI_QUOTES"));
    return db;
  }
  testing::Execute(db->admin_connection_string_,
                   {fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", db->schema_),
                    fmt::format("CREATE SCHEMA {}", db->schema_)});
  // psqlODBC sends ConnSettings as SQL right after connecting.
  db->connection_string_ = db->admin_connection_string_ +
                           fmt::format("ConnSettings={{SET search_path TO {}}};", db->schema_);
  db->session_.Open(db->connection_string_);
  return db;
}

// The test's session is closed first. The drop then runs on a separate admin session, and any
// error it throws is swallowed so that the destructor never throws.
TestDatabase::~TestDatabase() {
  session_.Close();
  if (kind_ == Kind::kSqlite) return;
  try {
    testing::Execute(
        admin_connection_string_,
        {kind_ == Kind::kPostgres ? fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_)
                                  : fmt::format("DROP DATABASE IF EXISTS {}", schema_)});
  } catch (...) {
    // A schema left behind only costs space on a throw-away server.
  }
}

// Every kind except MariaDB gets the PostgreSQL dialect and double quotes, SQLite included.
// MariaDB gets the MySQL dialect and backticks. use_local_time 0 means times are written in UTC.
SqlSettings TestDatabase::sql_settings() const {
  SqlSettings settings;
  settings.dialect = kind_ == Kind::kMariaDb ? SqlDialect::kMySql : SqlDialect::kPostgreSql;
  settings.left_punctuation = settings.right_punctuation = kind_ == Kind::kMariaDb ? "`" : "\"";
  settings.db_schema = schema_;
  settings.use_local_time = 0;
  return settings;
}

std::string TestDatabase::Quote(std::string_view name) const {
  return QuoteIdentifier(sql_settings(), name);
}

std::string TestDatabase::Table(std::string_view name) const {
  return QualifiedTableName(sql_settings(), name);
}

// A quote toggles in_literal, so quotes inside a literal are left alone. On MariaDB, SELECT "A"
// FROM t WHERE x = 'a"b' becomes SELECT `A` FROM t WHERE x = 'a"b'.
std::string TestDatabase::Requote(std::string_view statement) const {
  const std::string quote = sql_settings().left_punctuation;
  std::string text;
  bool in_literal = false;  // a doubled quote inside a literal ends and reopens it: still right
  for (const char c : statement) {
    if (c == '\'') in_literal = !in_literal;
    if (c == '"' && !in_literal) {
      text += quote;
    } else {
      text += c;
    }
  }
  return text;
}

// connection_string_ already ends in ";". With mode ANSI_QUOTES the result ends in InitStmt={SET
// SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')};, which adds the mode to the server's own
// modes instead of replacing them.
std::string TestDatabase::WithSqlMode(std::string_view mode) const {
  // The MariaDB driver runs InitStmt right after connecting.
  return fmt::format("{}InitStmt={{SET SESSION sql_mode = CONCAT(@@sql_mode, ',{}')}};",
                     connection_string_, mode);
}

void TestDatabase::Execute(const std::vector<std::string>& statements) {
  for (const std::string& statement : statements) session_.ExecuteSQL(statement);
}

std::string KindName(TestDatabase::Kind kind) {
  switch (kind) {
    case TestDatabase::Kind::kSqlite:
      return "SQLite";
    case TestDatabase::Kind::kPostgres:
      return "PostgreSQL";
    case TestDatabase::Kind::kMariaDb:
      return "MariaDB";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

void RecordingLogger::Log(std::int32_t level, std::string_view message, std::string_view context,
                          std::string_view detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({level, std::string(message), std::string(context), std::string(detail)});
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep logging.
std::vector<RecordingLogger::Entry> RecordingLogger::entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

int RecordingLogger::Count(std::string_view message) {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  // Only entries whose message equals `message` exactly are counted, not entries that merely
  // contain it.
  for (const Entry& entry : entries_) count += entry.message == message ? 1 : 0;
  return count;
}

}  // namespace dalvex::testing
