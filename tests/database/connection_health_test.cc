// Whether a session still reaches its server: the driver's verdict and a round trip, after an
// error of the statement and after the server has ended the session; and what a commit says
// when its connection is lost before the server's answer.
#include "database/connection_health.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "database/database_error.h"
#include "database/field_readers.h"
#include "database/result_set.h"
#include "database/session_pool.h"
#include "database_test_support.h"

namespace dalvex {
namespace {

using testing::TestDatabase;

std::int64_t FirstInteger(Session& session, const std::string& statement) {
  ResultSet result(session);
  result.Open(statement);
  return ReadFieldInt(result, 0);
}

// Ends the connection of `session` from the server's side, as a restart or an administrator
// would, through the test's own session.
void EndFromServer(TestDatabase& db, Session& session) {
  if (db.is_postgres()) {
    const std::int64_t pid = FirstInteger(session, "SELECT pg_backend_pid()");
    db.Execute({fmt::format("SELECT pg_terminate_backend({})", pid)});
  } else {
    db.Execute({fmt::format("KILL {}", FirstInteger(session, "SELECT CONNECTION_ID()"))});
  }
}

class ConnectionHealthTest : public testing::EveryDatabaseTest {
 protected:
  void SetUp() override {
    EveryDatabaseTest::SetUp();
    if (db_ == nullptr) return;
    session_.SetQueryTimeout(10);
    ASSERT_TRUE(session_.Open(db_->connection_string()));
  }
  Session session_;
};
DALVEX_ON_EVERY_DATABASE(ConnectionHealthTest);

TEST_P(ConnectionHealthTest, AFailedStatementLeavesTheConnectionAliveAnEndedSessionDoesNot) {
  EXPECT_FALSE(ConnectionDead(session_));
  EXPECT_TRUE(StillConnected(session_, /*round_trip=*/true));
  EXPECT_THROW(session_.ExecuteSQL("SELECT * FROM dalvex_no_such_table"), DatabaseError);
  EXPECT_FALSE(ConnectionDead(session_));
  EXPECT_TRUE(StillConnected(session_, /*round_trip=*/true));
  if (db_->kind() == TestDatabase::Kind::kSqlite) return;  // no server to end it

  EndFromServer(*db_, session_);
  EXPECT_FALSE(StillConnected(session_, /*round_trip=*/true));
  // Once a call has failed on it, the driver's verdict alone says so.
  EXPECT_THROW(session_.ExecuteSQL("SELECT 1"), DatabaseError);
  EXPECT_TRUE(ConnectionDead(session_));
  EXPECT_FALSE(StillConnected(session_, /*round_trip=*/false));

  session_.Close();
  EXPECT_FALSE(ConnectionDead(session_));
  EXPECT_FALSE(StillConnected(session_, /*round_trip=*/false));
}

// The server may have committed before the connection broke, or not: the writer must not be told
// either.
TEST_P(ConnectionHealthTest, ACommitWhoseConnectionIsLostSaysTheRowMayOrMayNotBeStored) {
  if (db_->kind() == TestDatabase::Kind::kSqlite) GTEST_SKIP() << "no server to lose";
  db_->Execute({"CREATE TABLE t (v INTEGER)"});
  TransactionGuard guard(session_);
  session_.ExecuteSQL("INSERT INTO t VALUES (1)");
  EndFromServer(*db_, session_);
  try {
    guard.Commit();
    FAIL() << "committed";
  } catch (const DatabaseError& error) {
    ASSERT_FALSE(error.records().empty());
    EXPECT_EQ(error.records().front().sql_state, "08007");
    EXPECT_TRUE(std::string(error.what()).starts_with(std::string(kCommitOutcomeUnknown) + "\n"))
        << error.what();
    EXPECT_TRUE(error.IsConnectionLost());
  }
  EXPECT_FALSE(session_.IsOpen());
}

TEST(CommitOutcomeTest, TimeoutsAndLostConnectionsLeaveItUnknownRefusalsDoNot) {
  const struct {
    const char* state;
    std::int32_t native;
    bool unknown;
  } cases[] = {
      {"HYT00", 0, true},      // timed out
      {"HYT01", 0, true},      // the driver's connection timeout
      {"08S01", 35, true},     // communication link failure
      {"57P01", 0, true},      // the server shut the session down
      {"HY000", 2013, true},   // lost connection during the query
      {"40001", 0, false},     // serialization failure: rolled back
      {"23505", 7, false},     // unique violation: rolled back
      {"HY000", 1213, false},  // deadlock: rolled back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommitOutcomeUnknown(DatabaseError("SQLEndTran", -1, {{c.state, c.native, "x"}})),
              c.unknown)
        << c.state << " " << c.native;
  }
}

}  // namespace
}  // namespace dalvex
