// A server that stops answering (every process of it stopped with SIGSTOP, which is how a
// machine that vanished looks to its clients): each call on it, the connect, statements,
// attributes and commits among them, ends within QueryTimeout + 2 s with "Query timed out
// after N s.", and no other data source's timeout waits for it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connection/connection_test_support.h"
#include "database/connection_health.h"
#include "database/database_error.h"
#include "database/orsel_odbc_utl.h"
#include "database/session.h"
#include "logging/orsel_utl.h"

namespace dalvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(line.substr(end + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// Waits (up to five seconds) until every thread of `process` is stopped.
void WaitUntilStopped(pid_t process) {
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
  const std::filesystem::path tasks = fmt::format("/proc/{}/task", process);
  for (;;) {
    bool all_stopped = true;
    std::error_code error;
    for (const std::filesystem::directory_entry& task :
         std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t end = line.rfind(')');
      if (end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'T' &&
          line[end + 2] != 't')
        all_stopped = false;
    }
    if (all_stopped || error || Clock::now() > give_up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Sends SIGCONT to the processes it is given once its pipe closes: when the test thaws them,
// and also when the test process dies first (a sanitizer that halts it, a crash), which would
// otherwise leave the server stopped for every test after it.
class ThawGuard {
 public:
  ThawGuard() {
    int ends[2];
    if (::pipe(ends) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ends[1]);
      std::vector<pid_t> stopped;
      pid_t pid = 0;
      while (::read(ends[0], &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid))
        stopped.push_back(pid);
      for (pid_t process : stopped) ::kill(process, SIGCONT);
      ::_exit(0);
    }
    ::close(ends[0]);
    if (child_ > 0)
      write_end_ = ends[1];
    else
      ::close(ends[1]);
  }
  ~ThawGuard() { Release(); }
  ThawGuard(const ThawGuard&) = delete;
  ThawGuard& operator=(const ThawGuard&) = delete;

  void Add(pid_t process) {
    if (write_end_ >= 0) (void)!::write(write_end_, &process, sizeof process);
  }
  // Thaws what it was given and waits for the child.
  void Release() {
    if (write_end_ < 0) return;
    ::close(std::exchange(write_end_, -1));
    ::waitpid(child_, nullptr, 0);
  }

 private:
  pid_t child_ = -1;
  int write_end_ = -1;
};

// Stops every process of a test server until thawed or destroyed: the server process first,
// so that it starts no new one, then each of its children (PostgreSQL's backends, each in a
// process group of its own).
class FrozenServer {
 public:
  explicit FrozenServer(TestDatabase::Kind kind) {
    const bool pg = kind == TestDatabase::Kind::kPostgres;
    const char* variable = pg ? "DALVEX_TEST_PG_DATA" : "DALVEX_TEST_MARIADB_PID_FILE";
    const char* value = std::getenv(variable);
    if (value == nullptr) {
      ADD_FAILURE() << variable << " is unset: start scripts/testdb";
      return;
    }
    std::ifstream pid_file(pg ? std::string(value) + "/postmaster.pid" : std::string(value));
    pid_t server = 0;
    pid_file >> server;
    // A server in this test's own group would take the test down with it.
    if (server <= 0 || ::getpgid(server) == ::getpgrp()) {
      ADD_FAILURE() << "no server process of its own: " << server;
      return;
    }
    guard_.Add(server);
    EXPECT_EQ(::kill(server, SIGSTOP), 0);
    stopped_.push_back(server);
    for (pid_t child : ChildrenOf(server)) {
      guard_.Add(child);
      if (::kill(child, SIGSTOP) == 0) stopped_.push_back(child);
    }
    // A signal is delivered after kill returns: a quick round trip could still be answered.
    for (pid_t process : stopped_) WaitUntilStopped(process);
  }
  ~FrozenServer() { Thaw(); }
  FrozenServer(const FrozenServer&) = delete;
  FrozenServer& operator=(const FrozenServer&) = delete;

  bool frozen() const { return !stopped_.empty(); }
  void Thaw() {
    for (pid_t process : stopped_) ::kill(process, SIGCONT);
    stopped_.clear();
    guard_.Release();
  }

 private:
  ThawGuard guard_;
  std::vector<pid_t> stopped_;
};

class FrozenServerTest : public ::testing::TestWithParam<TestDatabase::Kind> {
 protected:
  void SetUp() override {
    db_ = TestDatabase::Create(GetParam());
    if (db_ == nullptr) GTEST_SKIP() << KindName(GetParam()) << " server not configured";
    db_->Execute(
        {fmt::format(R"(CREATE TABLE "Tank" ("TIME" {}, "A" FLOAT))", db_->timestamp_type()),
         R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:00:00', 4))"});
  }

  ScopedEnv tz_{"TZ", "UTC"};
  std::unique_ptr<TestDatabase> db_;
};

// A read on a pooled session whose server froze after it connected.
TEST_P(FrozenServerTest, ReadEndsWithTheTimeoutAndTheNextReadWorksOnceTheServerIsBack) {
  DataSource source(*db_);
  source.Set("Tables", "Tank");
  source.Set("QueryTimeout", "1");
  source.Set("DatabaseConnectionPoolSize", "1");
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  orsel2_tag tag = source.Tag("Tank", "A");
  ASSERT_EQ(source.ReadCurrent({tag}), (Row{F(4)}));

  orsel2_result result = ORSEL2_OK;
  double seconds = 0;
  {
    FrozenServer frozen(GetParam());
    ASSERT_TRUE(frozen.frozen());
    orsel2_vector values = nullptr;
    const Clock::time_point start = Clock::now();
    result = orsel2_connectionReadCurrentData(source.connection(), &tag, 1, &values);
    seconds = SecondsSince(start);
    if (values != nullptr) orsel2_vectorFree(values);
  }
  EXPECT_EQ(result, ORSEL2_FAILED);
  EXPECT_LT(seconds, 1 + 2.0);
  const std::vector<std::string> errors = source.Messages("Exception caught: ");
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(errors.back().starts_with("Query timed out after 1 s.")) << errors.back();
  EXPECT_EQ(source.ReadCurrent({tag}), (Row{F(4)}));
}

// Calls on the connection rather than on a statement, each on a session that is connected
// (and, for the commit, inside a transaction) when the server freezes.
struct ConnectionCall {
  const char* name;
  bool in_transaction;
  bool round_trip_on_postgres;
  std::function<void(Session&, const std::string&)> call;
  bool connected = true;  // when the server freezes
};

TEST_P(FrozenServerTest, CallsOnTheConnectionEndWithTheTimeoutAndLeaveTheSessionClosed) {
  const std::string insert = R"(INSERT INTO "Tank" VALUES ('2024-03-02 00:00:00', 5))";
  const ConnectionCall cases[] = {
      // A round trip on MariaDB ("SET autocommit=0"); local work for psqlODBC.
      {"autocommit off", false, false, [](Session& s, const std::string&) { s.BeginTrans(); }},
      {"commit", true, true, [](Session& s, const std::string&) { s.CommitTrans(); }},
      {"rollback", true, true, [](Session& s, const std::string&) { s.Rollback(); }},
      {"connect", false, true, [](Session& s, const std::string& text) { s.Open(text); }, false},
  };
  for (const ConnectionCall& c : cases) {
    if (GetParam() == TestDatabase::Kind::kPostgres && !c.round_trip_on_postgres) continue;
    SCOPED_TRACE(c.name);
    Session session;
    session.SetQueryTimeout(1);
    ASSERT_TRUE(session.Open(db_->connection_string()));
    if (!c.connected) session.Close();
    if (c.in_transaction) {
      session.BeginTrans();
      session.ExecuteSQL(db_->Requote(insert));
    }
    FrozenServer frozen(GetParam());
    ASSERT_TRUE(frozen.frozen());
    const Clock::time_point start = Clock::now();
    std::string error;
    try {
      c.call(session, db_->connection_string());
    } catch (const DatabaseError& e) {
      error = e.what();
    }
    const double seconds = SecondsSince(start);
    frozen.Thaw();
    EXPECT_LT(seconds, 1 + 2.0);
    // The driver's own login timeout may come first on a connect, in its own words.
    if (std::string(c.name) != "connect") {
      EXPECT_EQ(error, "Query timed out after 1 s.");
    }
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(session.IsOpen());
  }
}

// A data source whose server stops answering, with a fallback that answers (a SQLite file with
// the same table and a value of its own): the read that met the silence runs again on the
// fallback, and the reads and writes after it go to the fallback at once instead of waiting on
// the silent server first.
TEST_P(FrozenServerTest, ReadsAndWritesGoOnThroughTheFallbackOnceTheServerStopsAnswering) {
  std::unique_ptr<TestDatabase> lite = TestDatabase::Create(TestDatabase::Kind::kSqlite);
  lite->Execute({R"(CREATE TABLE "Tank" ("TIME" TIMESTAMP, "A" FLOAT))",
                 R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:00:00', 7))"});
  DataSource source(*db_);
  source.Set("Tables", "Tank");
  source.Set("DBSchema", "");  // the fallback has no schema; the server's is on the search path
  source.Set("FallbackConnections", lite->connection_string());
  source.Set("QueryTimeout", "1");
  source.Set("ReadRetryDelay", "0");
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  orsel2_tag tag = source.Tag("Tank", "A");
  ASSERT_EQ(source.ReadCurrent({tag}), (Row{F(4)}));
  ASSERT_EQ(source.Write({tag}, kT0 + 1, {F(5)}), ORSEL2_OK) << LastError();

  FrozenServer frozen(GetParam());
  ASSERT_TRUE(frozen.frozen());
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(source.ReadCurrent({tag}), (Row{F(7)})) << LastError();
  EXPECT_LT(SecondsSince(start), 1 + 2.0);
  EXPECT_EQ(
      source.Messages("The connection to the database was lost: Query timed out after 1 s.").size(),
      1u);
  EXPECT_EQ(source.Messages("The server of the connection string ").size(), 1u);
  // Straight to the fallback: neither a second timeout nor a failed connect.
  EXPECT_EQ(source.ReadCurrent({tag}), (Row{F(7)}));
  EXPECT_EQ(source.Write({tag}, kT0 + 2, {F(8)}), ORSEL2_OK) << LastError();
  EXPECT_EQ(source.Messages("The connection to the database was lost: ").size(), 1u);
  EXPECT_EQ(source.Messages("Unable to open database connection").size(), 0u);
  EXPECT_EQ(source.ReadCurrent({tag}), (Row{F(8)}));
}

// The pool's side: a session whose server stopped answering takes the free sessions opened by
// the same connection string with it, so that none of them is lent to wait for its timeout.
TEST_P(FrozenServerTest, TheFreeSessionsOfASilentServerAreCutOffAndConnectAnewElsewhere) {
  ScopedDataFolder folder;
  TempFolder files;
  const std::string fallback = SqliteConnectionString(files.path() + "/fallback.sqlite");
  OrselUtl log{"FrozenPool"};
  OrselODBCUtl utl{log};
  utl.FillPool(3, 1);
  utl.SetFallbackConnections({fallback});
  const std::string& server = db_->connection_string();
  {
    SessionLease a = utl.OpenDBConnection(server, "", "");
    SessionLease b = utl.OpenDBConnection(server, "", "");
  }
  FrozenServer frozen(GetParam());
  ASSERT_TRUE(frozen.frozen());
  SessionLease silent = utl.OpenDBConnection(server, "", "");
  ASSERT_TRUE(silent.reused());
  try {
    silent->ExecuteSQL("SELECT 1");
    FAIL() << "the frozen server answered";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(ConnectionLostBy(error, *silent)) << error.what();
  }
  EXPECT_TRUE(silent->ServerStoppedAnswering());
  utl.ServerLost(*silent, server, "", "");
  silent = SessionLease();
  // Both free sessions connect anew, each to the fallback, which is tried first now.
  SessionLease first = utl.OpenDBConnection(server, "", "");
  SessionLease second = utl.OpenDBConnection(server, "", "");
  for (const SessionLease* lease : {&first, &second}) {
    EXPECT_FALSE(lease->reused());
    EXPECT_EQ((*lease)->DbmsName(), "SQLite");
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, FrozenServerTest,
                         ::testing::Values(TestDatabase::Kind::kPostgres,
                                           TestDatabase::Kind::kMariaDb),
                         [](const auto& info) { return KindName(info.param); });

// One server that does not answer, on one data source, while another data source's statement
// runs past its own timeout and then connects anew: the second is stopped at its own deadline
// and connects at once, not when the first server's call ends. With MariaDB frozen, a watchdog
// that sent the driver's cancel from its own thread stayed in it and never reached the SQLite
// statement's deadline; and a connect to the frozen server held every connect of the process
// behind it.
class ConcurrentFrozenServerTest : public ::testing::TestWithParam<TestDatabase::Kind> {};

TEST_P(ConcurrentFrozenServerTest, ASqliteSourceKeepsItsTimeoutWhileACallOnTheFrozenServerHangs) {
  ScopedEnv tz{"TZ", "UTC"};
  std::unique_ptr<TestDatabase> db = TestDatabase::Create(GetParam());
  if (db == nullptr) GTEST_SKIP() << KindName(GetParam()) << " server not configured";
  db->Execute({fmt::format(R"(CREATE TABLE "Tank" ("TIME" {}, "A" FLOAT))", db->timestamp_type()),
               R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:00:00', 4))"});
  std::unique_ptr<TestDatabase> lite = TestDatabase::Create(TestDatabase::Kind::kSqlite);
  // The SQLite driver ignores the statement timeout; this view never ends by itself.
  lite->Execute({R"(CREATE VIEW "Endless" AS SELECT '2024-03-01 00:00:00' AS "TIME", x AS "A"
                    FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)
                          SELECT max(x) AS x FROM c))"});
  struct Case {
    const char* name;
    bool connect;  // the frozen source's read hangs in its connect, or on its open session
    const char* query_timeout;
    // When the SQLite reads start: the first read's deadline after the hanging read's (which a
    // watchdog stuck there would never reach), or the second read's connect while the frozen
    // connect still runs.
    std::chrono::milliseconds slow_after;
  };
  const Case cases[] = {
      {"a read on a pooled session", false, "2", std::chrono::milliseconds(1500)},
      {"a connect", true, "4", std::chrono::milliseconds(200)},
  };
  auto timed = [](const std::function<orsel2_result()>& call) {
    const Clock::time_point start = Clock::now();
    const orsel2_result result = call();
    return std::pair{result, SecondsSince(start)};
  };
  auto read = [](const DataSource& source, orsel2_tag tag) {
    orsel2_vector values = nullptr;
    const orsel2_result result =
        orsel2_connectionReadCurrentData(source.connection(), &tag, 1, &values);
    if (values != nullptr) orsel2_vectorFree(values);
    return result;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSource frozen_source(*db);
    frozen_source.Set("Tables", "Tank");
    frozen_source.Set("QueryTimeout", c.query_timeout);
    frozen_source.Set("DatabaseConnectionPoolSize", "1");
    ASSERT_EQ(frozen_source.Open(), ORSEL2_OK);
    const orsel2_tag frozen_tag = frozen_source.Tag("Tank", "A");
    if (c.connect) {
      // A read that fails closes the one session, so that the next one connects.
      db->Execute({R"(ALTER TABLE "Tank" RENAME TO "Gone")"});
      ASSERT_EQ(read(frozen_source, frozen_tag), ORSEL2_FAILED);
      db->Execute({R"(ALTER TABLE "Gone" RENAME TO "Tank")"});
    } else {
      ASSERT_EQ(frozen_source.ReadCurrent({frozen_tag}), (Row{F(4)}));
    }
    // One session, connected before the freeze: each timed-out read closes it, and the next
    // connects it again.
    DataSource slow_source(*lite);
    slow_source.Set("Tables", "Endless");
    slow_source.Set("QueryTimeout", "1");
    slow_source.Set("DatabaseConnectionPoolSize", "1");
    ASSERT_EQ(slow_source.Open(), ORSEL2_OK);
    const orsel2_tag slow_tag = slow_source.Tag("Endless", "A");

    FrozenServer frozen(GetParam());
    ASSERT_TRUE(frozen.frozen());
    auto hung = std::async(std::launch::async,
                           [&] { return timed([&] { return read(frozen_source, frozen_tag); }); });
    std::this_thread::sleep_for(c.slow_after);
    auto slow = std::async(std::launch::async, [&] {
      return std::array{timed([&] { return read(slow_source, slow_tag); }),
                        timed([&] { return read(slow_source, slow_tag); })};
    });
    // Thawed in any case, so that a regression fails here instead of hanging the run.
    const bool slow_ended = slow.wait_for(std::chrono::seconds(12)) == std::future_status::ready;
    hung.wait_for(std::chrono::seconds(12));
    frozen.Thaw();
    const auto slow_reads = slow.get();
    const auto [hung_result, hung_seconds] = hung.get();
    EXPECT_TRUE(slow_ended);
    for (const auto& [slow_result, slow_seconds] : slow_reads) {
      EXPECT_EQ(slow_result, ORSEL2_FAILED);
      EXPECT_LT(slow_seconds, 1 + 2.0);
    }
    EXPECT_EQ(hung_result, ORSEL2_FAILED);
    EXPECT_LT(hung_seconds, std::stod(c.query_timeout) + 2.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ConcurrentFrozenServerTest,
                         ::testing::Values(TestDatabase::Kind::kPostgres,
                                           TestDatabase::Kind::kMariaDb),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace dalvex::testing
