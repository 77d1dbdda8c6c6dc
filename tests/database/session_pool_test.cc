#include "database/session_pool.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "common/orsel_error.h"
#include "database/database_error.h"
#include "database/field_readers.h"
#include "database/orsel_odbc_utl.h"
#include "database/result_set.h"
#include "database_test_support.h"
#include "logging/orsel_utl.h"

namespace dalvex {
namespace {

using testing::ReadFile;

int Occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// An OrselODBCUtl whose log lands in a temporary folder.
class PoolTest : public ::testing::Test {
 protected:
  // How often `message` was logged under `head` (level and context): its entries, plus the
  // counts of those folded into them, which the logger writes first.
  int Logged(const std::string& head, const std::string& message) {
    log_.FlushRepeatCounts();
    const std::string log = Log();
    int logged = Occurrences(log, head + "\n" + message + "\n");
    // "The entry of 14:05:09.042 was repeated once, 0.5 s after it: <quote>" or "… repeated
    // <N> times, from …: <quote>"; a long message is quoted by its start.
    static const std::regex kCount(
        R"(The entry of [\d:.]+ was repeated (once|(\d+) times), [^:]*after it: (.*))");
    const std::string at_head = head + "\n";
    for (std::size_t at = log.find(at_head); at != std::string::npos;
         at = log.find(at_head, at + 1)) {
      const std::size_t start = at + at_head.size();
      const std::string line = log.substr(start, log.find('\n', start) - start);
      std::smatch match;
      if (!std::regex_match(line, match, kCount)) continue;
      std::string quote = match[3];
      const bool cut = quote.ends_with("…");
      if (cut) quote.resize(quote.size() - std::string_view("…").size());
      if (cut ? message.starts_with(quote) : message == quote)
        logged += match[2].matched ? std::stoi(match[2]) : 1;
    }
    return logged;
  }
  int Connects() { return Logged(kOpenHead, "Connecting..."); }
  std::string Log() { return ReadFile(log_.LogFilePath()); }

  static constexpr const char* kOpenHead = "[Debug] [OrselODBCUtl::OpenDBConnection]";

  testing::ScopedDataFolder folder_;
  testing::TempFolder files_;
  std::string sqlite_ = testing::SqliteConnectionString(files_.path() + "/pool.sqlite");
  OrselUtl log_{"PoolTest"};
  OrselODBCUtl utl_{log_};
};

std::int64_t SelectOne(Session& session, const std::string& statement) {
  ResultSet result(session);
  result.Open(statement);
  return ReadFieldInt(result, 0);
}

TEST_F(PoolTest, LastReturnedSessionIsLentFirstAndStaysConnected) {
  utl_.FillPool(2, 20);
  Session* first = nullptr;
  Session* second = nullptr;
  {
    SessionLease a = utl_.OpenDBConnection(sqlite_, "", "");
    SessionLease b = utl_.OpenDBConnection(sqlite_, "", "");
    ASSERT_TRUE(a.IsUsable());
    ASSERT_TRUE(b.IsUsable());
    first = a.session();
    second = b.session();
    EXPECT_EQ(a->QueryTimeout(), 20u);
  }  // b goes back first, then a
  EXPECT_EQ(utl_.pool().FreeCount(), 2u);
  SessionLease again = utl_.OpenDBConnection(sqlite_, "", "");
  EXPECT_EQ(again.session(), first);
  EXPECT_NE(again.session(), second);
  EXPECT_TRUE(again.IsUsable());
  EXPECT_EQ(Connects(), 2);
  EXPECT_EQ(Logged(kOpenHead, "Connected to database."), 2);
  EXPECT_NE(Log().find("[Debug] [OrselODBCUtl::OpenDBConnection]\nConnecting..."),
            std::string::npos);
}

// An empty pool must never leave a borrower waiting for ever.
TEST_F(PoolTest, EmptyPoolRaisesInsteadOfWaiting) {
  EXPECT_THROW(utl_.OpenDBConnection(sqlite_, "", ""), orsel_error) << "never filled";
  for (const std::int32_t size : {0, -3}) {
    utl_.FillPool(size, 20);
    EXPECT_EQ(utl_.pool().FreeCount(), 0u);
    EXPECT_THROW(utl_.OpenDBConnection(sqlite_, "", ""), orsel_error) << size;
  }
  utl_.FillPool(1, 20);
  EXPECT_EQ(utl_.pool().FreeCount(), 1u);
}

TEST_F(PoolTest, FailedConnectRaisesWithPrintableStringAndReturnsTheSession) {
  utl_.FillPool(1, 20);
  try {
    utl_.OpenDBConnection("DalvexNoSuchSource", "operator", "s3cret;x");
    FAIL() << "connected";
  } catch (const orsel_error& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("Unable to open database connection with connection string: "
                            "DSN=DalvexNoSuchSource;Uid=operator;\n",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find("not found"), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos);
    EXPECT_EQ(message.find("Pwd"), std::string::npos);
  }
  EXPECT_EQ(Log().find("s3cret"), std::string::npos);
  ASSERT_EQ(utl_.pool().FreeCount(), 1u);
  SessionLease lease = utl_.OpenDBConnection(sqlite_, "", "");
  EXPECT_TRUE(lease.IsUsable());
}

// The fake driver of declining_driver.c stands in for a driver whose connect returns without a
// connection and without an error. A lease on such a session would let every read return
// nothing and every write store nothing, both as success.
TEST_F(PoolTest, DriverThatDeclinesWithoutAnErrorLendsNoSession) {
  const char* ini = std::getenv("ODBCINI");
  const std::string own_ini = files_.path() + "/odbc.ini";
  testing::WriteFile(own_ini, fmt::format("{}\n[DalvexDeclines]\nDriver={}\n",
                                          ini != nullptr ? ReadFile(ini) : std::string(),
                                          DALVEX_DECLINING_DRIVER));
  testing::ScopedEnv odbc_ini("ODBCINI", own_ini);
  utl_.FillPool(1, 20);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      utl_.OpenDBConnection("DalvexDeclines", "operator", "s3cret");
      ADD_FAILURE() << "lent a session";
    } catch (const orsel_error& error) {
      EXPECT_STREQ(error.what(), "Could not connect to data source.");
    }
  }
  EXPECT_EQ(Logged("[Error] [OrselODBCUtl::OpenDBConnection]",
                   "Unable to open database connection with connection string: "
                   "DSN=DalvexDeclines;Uid=operator;"),
            2);
  // The session went back to the pool and serves a data source that answers.
  ASSERT_EQ(utl_.pool().FreeCount(), 1u);
  EXPECT_TRUE(utl_.OpenDBConnection(sqlite_, "", "").IsUsable());
}

TEST_F(PoolTest, WrongPasswordNeverReachesTheMessageOrTheLog) {
  DALVEX_REQUIRE_PG(server);
  utl_.FillPool(1, 20);
  // A one-letter password must not garble the driver's text either.
  for (const char* password : {"wrong;Secret", "a"}) {
    try {
      utl_.OpenDBConnection(server->dsn, server->user, password);
      FAIL() << "connected";
    } catch (const orsel_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("password authentication failed for user \"" + server->user + "\""),
                std::string::npos)
          << message;
      EXPECT_EQ(message.find("Secret"), std::string::npos);
    }
  }
  EXPECT_EQ(Log().find("Secret"), std::string::npos);
  // The stored password of the test server holds a semicolon.
  SessionLease lease = utl_.OpenDBConnection(server->dsn, server->user, server->password);
  EXPECT_TRUE(lease.IsUsable());
}

TEST_F(PoolTest, ConcurrentBorrowerWaitsForTheOnlySessionAndReusesIt) {
  utl_.FillPool(1, 20);
  std::atomic<bool> first_returned{false};
  std::atomic<bool> second_started{false};
  Session* first_session = nullptr;
  Session* second_session = nullptr;
  bool second_saw_return = false;
  std::thread second;
  {
    SessionLease lease = utl_.OpenDBConnection(sqlite_, "", "");
    first_session = lease.session();
    second = std::thread([&] {
      second_started = true;
      SessionLease borrowed = utl_.OpenDBConnection(sqlite_, "", "");
      second_saw_return = first_returned.load();
      second_session = borrowed.session();
      EXPECT_TRUE(borrowed.IsUsable());
      EXPECT_EQ(SelectOne(*borrowed, "SELECT 7"), 7);
    });
    while (!second_started) std::this_thread::yield();
    // Give the second thread time to reach the wait; it cannot get past it before the return.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(SelectOne(*lease, "SELECT 1"), 1);
    first_returned = true;
  }
  second.join();
  EXPECT_TRUE(second_saw_return);
  EXPECT_EQ(second_session, first_session);
  EXPECT_EQ(Connects(), 1);
}

TEST_F(PoolTest, ConcurrentOperationsShareASmallPool) {
  utl_.FillPool(2, 20);
  // Both sessions connect first, on this thread: unixODBC 2.3.11 rewrites a static path buffer
  // in every SQLDriverConnectW, which ThreadSanitizer reports when two connects overlap.
  {
    SessionLease a = utl_.OpenDBConnection(sqlite_, "", "");
    SessionLease b = utl_.OpenDBConnection(sqlite_, "", "");
  }
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        SessionLease lease = utl_.OpenDBConnection(sqlite_, "", "");
        if (SelectOne(*lease, "SELECT 5") == 5) ++done;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(done, 40);
  EXPECT_EQ(utl_.pool().FreeCount(), 2u);
  EXPECT_EQ(Connects(), 2);
}

TEST_F(PoolTest, OperationThatThrowsReturnsItsSessionClosed) {
  utl_.FillPool(1, 20);
  try {
    SessionLease lease = utl_.OpenDBConnection(sqlite_, "", "");
    lease->ExecuteSQL("SELEC 1");
  } catch (const DatabaseError&) {
  }
  EXPECT_EQ(Connects(), 1);
  SessionLease lease = utl_.OpenDBConnection(sqlite_, "", "");
  EXPECT_TRUE(lease.IsUsable());
  EXPECT_EQ(Connects(), 2);
}

// Borrows and uses a session in its destructor, as cleanup code may while an error unwinds.
struct BorrowsWhenDestroyed {
  OrselODBCUtl& utl;
  const std::string& connection_string;
  bool was_open = false;
  ~BorrowsWhenDestroyed() {
    SessionLease lease = utl.OpenDBConnection(connection_string, "", "");
    was_open = lease.IsUsable() && SelectOne(*lease, "SELECT 1") == 1;
  }
};

TEST_F(PoolTest, LeaseMadeWhileUnwindingEndsNormally) {
  utl_.FillPool(1, 20);
  { SessionLease connect = utl_.OpenDBConnection(sqlite_, "", ""); }
  try {
    BorrowsWhenDestroyed cleanup{utl_, sqlite_};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  // That lease ended without an error of its own, so its session stayed connected.
  SessionLease lease = utl_.OpenDBConnection(sqlite_, "", "");
  EXPECT_TRUE(lease.IsUsable());
  EXPECT_EQ(Connects(), 1);
}

TEST_F(PoolTest, MovedLeaseReturnsItsSessionOnce) {
  utl_.FillPool(1, 20);
  SessionLease a = utl_.OpenDBConnection(sqlite_, "", "");
  SessionLease b = std::move(a);
  EXPECT_EQ(a.session(), nullptr);
  EXPECT_TRUE(b.IsUsable());
  a = std::move(b);
  b = SessionLease();
  EXPECT_EQ(utl_.pool().FreeCount(), 0u);
  a = SessionLease();
  EXPECT_EQ(utl_.pool().FreeCount(), 1u);
}

TEST_F(PoolTest, KilledBackendFailsOneOperationAndTheNextReconnects) {
  DALVEX_REQUIRE_PG(server);
  utl_.FillPool(1, 20);
  std::int64_t pid = 0;
  {
    SessionLease lease = utl_.OpenDBConnection(server->dsn, server->user, server->password);
    pid = SelectOne(*lease, "SELECT pg_backend_pid()");
  }
  testing::Execute(server->ConnectionString(),
                   {fmt::format("SELECT pg_terminate_backend({})", pid)});
  std::string failure;
  try {
    SessionLease lease = utl_.OpenDBConnection(server->dsn, server->user, server->password);
    SelectOne(*lease, "SELECT 1");
  } catch (const DatabaseError& error) {
    failure = error.what();
  }
  EXPECT_FALSE(failure.empty()) << "the first operation after the kill succeeded";
  SessionLease lease = utl_.OpenDBConnection(server->dsn, server->user, server->password);
  EXPECT_NE(SelectOne(*lease, "SELECT pg_backend_pid()"), pid);
  EXPECT_EQ(Connects(), 2);
}

// Before a write the pool's session is checked: one that the server ended while it lay in the
// pool is connected anew instead of failing the write.
TEST_F(PoolTest, AStaleSessionIsConnectedAnewWhenTheBorrowerAsksForACheck) {
  DALVEX_REQUIRE_PG(server);
  utl_.FillPool(1, 20);
  std::int64_t pid = 0;
  {
    SessionLease lease = utl_.OpenDBConnection(server->dsn, server->user, server->password);
    pid = SelectOne(*lease, "SELECT pg_backend_pid()");
  }
  {
    // Fresh from the pool, a live session is kept.
    SessionLease lease = utl_.OpenDBConnection(server->dsn, server->user, server->password,
                                               OrselODBCUtl::Reconnect::kIfStale);
    EXPECT_TRUE(lease.reused());
  }
  testing::Execute(server->ConnectionString(),
                   {fmt::format("SELECT pg_terminate_backend({})", pid)});
  // The driver cannot know yet; only a round trip, which a longer stay in the pool earns, finds
  // out.
  std::this_thread::sleep_for(OrselODBCUtl::kRoundTripAfterIdle);
  SessionLease lease = utl_.OpenDBConnection(server->dsn, server->user, server->password,
                                             OrselODBCUtl::Reconnect::kIfStale);
  EXPECT_FALSE(lease.reused());
  EXPECT_NE(SelectOne(*lease, "SELECT pg_backend_pid()"), pid);
  EXPECT_EQ(Connects(), 2);
  EXPECT_NE(Log().find("[Warning] [OrselODBCUtl::OpenDBConnection]\nA session that waited "),
            std::string::npos)
      << Log();
}

// The DSN first, then the fallbacks in order; the one that connected is tried first from then
// on, and only a change of it is worth an Information entry.
TEST_F(PoolTest, FallbackConnectionsAreTriedInOrderAndTheLastThatWorkedFirst) {
  utl_.FillPool(3, 20);
  utl_.SetFallbackConnections({"DalvexNoSuchSource2", sqlite_});
  SessionLease a = utl_.OpenDBConnection("DalvexNoSuchSource1", "", "");
  EXPECT_TRUE(a.IsUsable());
  const char* kWarning = "[Warning] [OrselODBCUtl::OpenDBConnection]";
  for (const char* dsn : {"DalvexNoSuchSource1", "DalvexNoSuchSource2"}) {
    const std::string head = fmt::format(
        "{}\nUnable to open database connection with connection string: DSN={};\n", kWarning, dsn);
    const std::size_t at = Log().find(head);
    ASSERT_NE(at, std::string::npos) << Log();
    EXPECT_NE(Log().find("\nThe next connection string is tried.\n", at), std::string::npos);
  }
  EXPECT_EQ(Logged("[Information] [OrselODBCUtl::OpenDBConnection]",
                   fmt::format("Connected with the connection string {}; it is tried first from "
                               "now on.",
                               sqlite_)),
            1)
      << Log();
  log_.FlushRepeatCounts();
  const std::size_t warnings = static_cast<std::size_t>(Occurrences(Log(), kWarning));
  SessionLease b = utl_.OpenDBConnection("DalvexNoSuchSource1", "", "");
  EXPECT_TRUE(b.IsUsable());
  log_.FlushRepeatCounts();
  EXPECT_EQ(static_cast<std::size_t>(Occurrences(Log(), kWarning)), warnings) << Log();
}

// Every attempt gets the user name and password, and none of them shows the password.
TEST_F(PoolTest, EveryConnectionStringGetsTheCredentialsAndNoneShowsThePassword) {
  DALVEX_REQUIRE_PG(server);
  utl_.FillPool(1, 20);
  utl_.SetFallbackConnections({"DalvexNoSuchSource2"});
  try {
    utl_.OpenDBConnection("DalvexNoSuchSource1", "operator", "s3cret;x");
    FAIL() << "connected";
  } catch (const orsel_error& error) {
    const std::string message = error.what();
    const std::size_t second = message.find(
        "\nUnable to open database connection with connection string: "
        "DSN=DalvexNoSuchSource2;Uid=operator;\n");
    EXPECT_EQ(message.rfind("Unable to open database connection with connection string: "
                            "DSN=DalvexNoSuchSource1;Uid=operator;\n",
                            0),
              0u)
        << message;
    EXPECT_NE(second, std::string::npos) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos);
  }
  EXPECT_EQ(Log().find("s3cret"), std::string::npos);
  // The stored password of the test server holds a semicolon.
  utl_.SetFallbackConnections({"DalvexNoSuchSource2", server->dsn});
  EXPECT_TRUE(
      utl_.OpenDBConnection("DalvexNoSuchSource1", server->user, server->password).IsUsable());
  EXPECT_EQ(Log().find(server->password), std::string::npos);
}

class TransactionGuardTest : public testing::EveryDatabaseTest {};
DALVEX_ON_EVERY_DATABASE(TransactionGuardTest);

TEST_P(TransactionGuardTest, FailingInsertLeavesNoRowWhileEarlierStatementsStay) {
  Session& session = db_->session();
  session.ExecuteSQL("CREATE TABLE t (v INTEGER NOT NULL)");
  // One write call: each insert in a guard of its own, the second one failing half-way.
  const std::string inserts[] = {"INSERT INTO t VALUES (1)",
                                 "INSERT INTO t VALUES (2), (3), (NULL)"};
  int failures = 0;
  for (const std::string& insert : inserts) {
    try {
      TransactionGuard guard(session);
      session.ExecuteSQL(insert);
      guard.Commit();
    } catch (const DatabaseError&) {
      ++failures;
    }
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(SelectOne(session, "SELECT COUNT(*) FROM t"), 1);
  EXPECT_EQ(SelectOne(session, "SELECT MAX(v) FROM t"), 1);
  // Autocommit is on again after the rollback.
  session.ExecuteSQL("INSERT INTO t VALUES (4)");
  Session other;
  other.Open(db_->connection_string());
  EXPECT_EQ(SelectOne(other, "SELECT COUNT(*) FROM t"), 2);
}

TEST_P(TransactionGuardTest, GuardWithoutCommitRollsBack) {
  Session& session = db_->session();
  session.ExecuteSQL("CREATE TABLE t (v INTEGER)");
  {
    TransactionGuard guard(session);
    session.ExecuteSQL("INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(SelectOne(session, "SELECT COUNT(*) FROM t"), 0);
}

}  // namespace
}  // namespace dalvex
