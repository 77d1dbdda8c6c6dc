#include "database/session.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlext.h>

#include "database/database_error.h"
#include "database/field_readers.h"
#include "database/result_set.h"
#include "database/session_handles.h"
#include "database_test_support.h"

namespace dalvex {
namespace {

using testing::TestDatabase;

// The number of rows of `table`, read on `session`.
int CountRows(Session& session, const std::string& table) {
  ResultSet result(session);
  result.Open("SELECT COUNT(*) FROM " + table);
  return ReadFieldInt(result, 0);
}

class SessionTest : public testing::EveryDatabaseTest {};
DALVEX_ON_EVERY_DATABASE(SessionTest);

TEST_P(SessionTest, CloseLeavesTheSessionReusable) {
  Session session;
  EXPECT_FALSE(session.IsOpen());
  ASSERT_TRUE(session.Open(db_->connection_string()));
  EXPECT_TRUE(session.IsOpen());
  session.ExecuteSQL("CREATE TABLE t (v INTEGER)");
  session.Close();
  EXPECT_FALSE(session.IsOpen());
  session.Close();  // closing twice is harmless
  ASSERT_TRUE(session.Open(db_->connection_string()));
  session.ExecuteSQL("INSERT INTO t VALUES (1)");
  EXPECT_EQ(CountRows(session, "t"), 1);
}

TEST_P(SessionTest, OperationsOnAClosedSessionRaise) {
  Session session;
  try {
    session.ExecuteSQL("SELECT 1");
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.HasSqlState("08003"));
  }
  EXPECT_THROW(session.BeginTrans(), DatabaseError);
}

TEST_P(SessionTest, SyntaxErrorCarriesTheDriversTextAndKeepsTheSessionOpen) {
  try {
    db_->session().ExecuteSQL("SELEC 1");
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    ASSERT_FALSE(error.records().empty());
    EXPECT_EQ(error.return_code(), SQL_ERROR);
    const char* says = db_->is_mariadb() ? "error in your SQL syntax" : "syntax error";
    EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
    EXPECT_EQ(error.records()[0].sql_state.size(), 5u);
  }
  EXPECT_TRUE(db_->session().IsOpen());
  db_->session().ExecuteSQL("CREATE TABLE after_error (v INTEGER)");
}

TEST_P(SessionTest, TransactionsCommitAndRollBackThenAutocommitReturns) {
  Session& session = db_->session();
  session.ExecuteSQL("CREATE TABLE t (v INTEGER)");
  session.BeginTrans();
  session.ExecuteSQL("INSERT INTO t VALUES (1)");
  session.Rollback();
  EXPECT_EQ(CountRows(session, "t"), 0);

  session.BeginTrans();
  session.ExecuteSQL("INSERT INTO t VALUES (2)");
  session.CommitTrans();
  // Autocommit is back on: a row inserted now is seen by another connection at once.
  session.ExecuteSQL("INSERT INTO t VALUES (3)");
  Session other;
  other.Open(db_->connection_string());
  EXPECT_EQ(CountRows(other, "t"), 2);
}

TEST_P(SessionTest, GetInfoTextNamesTheDatabase) {
  const std::string name = db_->session().GetInfoText(SQL_DBMS_NAME);
  EXPECT_EQ(name, testing::KindName(db_->kind()));
  EXPECT_FALSE(db_->session().GetInfoText(SQL_DRIVER_NAME).empty());
  EXPECT_THROW(db_->session().GetInfoText(9999), DatabaseError);
}

TEST(SessionOpenTest, MissingDataSourceRaisesTheDriverManagersText) {
  Session session;
  try {
    session.Open("DSN=DalvexNoSuchSource;");
    FAIL() << "opened";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.HasSqlState("IM002")) << error.what();
    EXPECT_NE(std::string(error.what()).find("not found"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(session.IsOpen());
}

TEST(SessionOpenTest, WrongCredentialsAndAServerThatIsDownRaise) {
  DALVEX_REQUIRE_PG(server);
  const std::string cases[] = {
      fmt::format("DSN={};Uid={};Pwd=wrong;", server->dsn, server->user),
      // Nothing listens on port 1 of the loopback address.
      fmt::format("DSN={};Port=1;Uid={};Pwd=x;", server->dsn, server->user),
  };
  for (const std::string& connection_string : cases) {
    Session session;
    try {
      session.Open(connection_string);
      ADD_FAILURE() << "opened " << connection_string;
    } catch (const DatabaseError& error) {
      EXPECT_FALSE(std::string(error.what()).empty());
      EXPECT_NE(std::string(error.what()).find("127.0.0.1"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(session.IsOpen());
  }
}

TEST(SessionOpenTest, PasswordWithSemicolonAndBracesConnects) {
  DALVEX_REQUIRE_PG(server);
  // A role whose password needs every kind of quoting.
  const std::string password = " p;w{x}y ";
  testing::Execute(server->ConnectionString(),
                   {"DROP ROLE IF EXISTS dalvex_quoting",
                    "CREATE ROLE dalvex_quoting LOGIN PASSWORD ' p;w{x}y '"});
  Session session;
  EXPECT_TRUE(session.Open(
      testing::PgServer{server->dsn, "dalvex_quoting", password, "", ""}.ConnectionString()));
  session.ExecuteSQL("SELECT 1");
}

// The login timeout that bounds each connect must not clash with a connect timeout that the
// connection string sets itself, which psqlODBC refuses to take twice.
TEST(SessionOpenTest, AConnectTimeoutOfTheConnectionStringItselfIsKept) {
  DALVEX_REQUIRE_PG(server);
  Session session;
  session.SetQueryTimeout(5);
  EXPECT_TRUE(session.Open(fmt::format("DSN={};pqopt={{connect_timeout=2}};Uid={};Pwd={{{}}};",
                                       server->dsn, server->user, server->password)));
  session.ExecuteSQL("SELECT 1");
}

TEST(SessionOpenTest, QueryTimeoutEndsALongQuery) {
  DALVEX_REQUIRE_PG(server);
  Session session;
  session.SetQueryTimeout(1);
  session.Open(server->ConnectionString());
  ResultSet result(session);
  try {
    result.Open("SELECT pg_sleep(30)");
    FAIL() << "the query ran to its end";
  } catch (const DatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find("cancel"), std::string::npos) << error.what();
  }
  // Stopped by the server, not cut off: the session goes on.
  EXPECT_TRUE(session.IsOpen());
  session.ExecuteSQL("SELECT 1");
}

// psqlODBC wraps every statement that carries the timeout as an attribute in two more that set
// and reset it on the server; the server holds it for the whole session instead, so that a
// statement without the attribute is bound by it too.
TEST(SessionOpenTest, APostgresServerHoldsTheQueryTimeoutForTheWholeSession) {
  DALVEX_REQUIRE_PG(server);
  Session session;
  session.SetQueryTimeout(7);
  ASSERT_TRUE(session.Open(server->ConnectionString()));
  session.ExecuteSQL("SELECT 1");
  odbc::StatementHandle bare =
      odbc::StatementHandle::Allocate(SQL_HANDLE_DBC, odbc::ConnectionOf(session));
  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLExecDirect(bare.get(), (SQLCHAR*)"SHOW statement_timeout", SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(bare.get())));
  char value[32] = {};
  SQLLEN length = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(bare.get(), 1, SQL_C_CHAR, value, sizeof value, &length)));
  EXPECT_STREQ(value, "7s");
}

}  // namespace
}  // namespace dalvex
