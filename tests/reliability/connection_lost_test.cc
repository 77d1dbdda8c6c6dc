// Which driver failures say that the connection is gone, so that a read is worth one more try.
#include <gtest/gtest.h>

#include "database/database_error.h"

namespace dalvex::testing {
namespace {

TEST(ConnectionLostTest, ConnectionClassStatesAndServerShutdownsCountOthersDoNot) {
  struct Case {
    const char* state;
    std::int32_t native;
    bool lost;
  };
  const Case cases[] = {
      {"08S01", 35, true},     // psqlODBC: the connection has been lost
      {"08001", 0, true},      // unable to connect
      {"57P01", 35, true},     // PostgreSQL: terminating connection due to administrator command
      {"57P02", 0, true},      // crash shutdown
      {"57P03", 0, true},      // the database system is starting up
      {"HY000", 2006, true},   // MySQL server has gone away
      {"HY000", 2013, true},   // lost connection to MySQL server during query
      {"HY000", 5014, true},   // MariaDB: write error, broken pipe
      {"HY000", 1064, false},  // a syntax error
      {"42P01", 7, false},     // relation does not exist
      {"HYT00", 0, false},     // timed out: retrying would double the wait
      {"57014", 0, false},     // statement cancelled
  };
  for (const Case& c : cases) {
    const DatabaseError error("SQLExecDirectW", -1, {{c.state, c.native, "text"}});
    EXPECT_EQ(error.IsConnectionLost(), c.lost) << c.state << " " << c.native;
  }
  // Any record of the failure may say it.
  EXPECT_TRUE(
      DatabaseError("SQLFetch", -1, {{"HY000", 1, "a"}, {"08S01", 0, "b"}}).IsConnectionLost());
  EXPECT_FALSE(DatabaseError("SQLFetch", -1, {}).IsConnectionLost());
}

}  // namespace
}  // namespace dalvex::testing
