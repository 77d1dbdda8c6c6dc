// "QueryTimeout" is held by the library itself: a statement that runs past it is stopped, the
// call fails with "Query timed out after N s.", and the next call works.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>

#include "connection/connection_test_support.h"
#include "server_control.h"

namespace dalvex::testing {
namespace {

constexpr const char* kTimedOut = "Query timed out after 2 s.";

// Reads the current value of `tag`; the result code and, printed, how long the call took.
orsel2_result TimedRead(const DataSource& source, orsel2_tag tag, const char* what) {
  orsel2_vector values = nullptr;
  const auto start = std::chrono::steady_clock::now();
  const orsel2_result result =
      orsel2_connectionReadCurrentData(source.connection(), &tag, 1, &values);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: result %d after %.2f s\n", what, static_cast<int>(result), seconds);
  ::testing::Test::RecordProperty(what, fmt::format("{:.2f} s", seconds));
  if (values != nullptr) orsel2_vectorFree(values);
  return result;
}

class QueryTimeoutTest : public ::testing::Test {
 protected:
  ScopedEnv tz_{"TZ", "UTC"};
};

// The SQLite driver ignores the statement timeout; this view never ends by itself.
TEST_F(QueryTimeoutTest, EndlessViewOnSqliteIsStoppedAndTheNextReadWorks) {
  std::unique_ptr<TestDatabase> db = TestDatabase::Create(TestDatabase::Kind::kSqlite);
  db->Execute({R"(CREATE TABLE "Tank" ("TIME" TIMESTAMP, "A" FLOAT))",
               R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:00:00', 4))",
               R"(CREATE VIEW "Endless" AS SELECT '2024-03-01 00:00:00' AS "TIME", x AS "A" FROM
                  (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)
                   SELECT max(x) AS x FROM c))"});
  DataSource source(*db);
  source.Set("Tables", "Endless|Tank");
  source.Set("QueryTimeout", "2");
  ASSERT_EQ(source.Open(), ORSEL2_OK);

  EXPECT_EQ(TimedRead(source, source.Tag("Endless", "A"), "endless view"), ORSEL2_FAILED);
  EXPECT_EQ(source.Messages("Exception caught: "),
            std::vector<std::string>{
                fmt::format("{}\nError code: 0\nThe connection was closed.", kTimedOut)});
  EXPECT_EQ(source.ReadCurrent({source.Tag("Tank", "A")}), (Row{F(4)}));
}

// psqlODBC leaves the timeout to the server; a server process that is stopped answers neither
// the statement nor the cancel request.
TEST_F(QueryTimeoutTest, StoppedPostgresBackendIsCutOffAndTheNextReadWorks) {
  DALVEX_REQUIRE_PG(server);
  std::unique_ptr<TestDatabase> db = TestDatabase::Create(TestDatabase::Kind::kPostgres);
  db->Execute({R"(CREATE TABLE "Tank" ("TIME" TIMESTAMP, "A" FLOAT))",
               R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:00:00', 4))"});
  DataSource source(*db);
  source.Set("Tables", "Tank");
  source.Set("QueryTimeout", "2");
  source.Set("DatabaseConnectionPoolSize", "1");
  source.Set("DSN", NamedConnectionString(*db));
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  orsel2_tag tag = source.Tag("Tank", "A");
  ASSERT_EQ(source.ReadCurrent({tag}), (Row{F(4)}));

  const std::vector<int> backends = BackendsOfSchema(db->session(), db->schema());
  ASSERT_EQ(backends.size(), 1u);
  ASSERT_EQ(::kill(backends[0], SIGSTOP), 0);
  const orsel2_result result = TimedRead(source, tag, "stopped backend");
  ::kill(backends[0], SIGCONT);
  EXPECT_EQ(result, ORSEL2_FAILED);
  const std::vector<std::string> errors = source.Messages("Exception caught: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with(kTimedOut)) << errors[0];
  EXPECT_EQ(source.ReadCurrent({tag}), (Row{F(4)}));
}

// The timeout is a number of seconds: a statement that takes a good part of it, but less, runs
// to its end.
TEST_F(QueryTimeoutTest, AStatementWithinTheTimeoutRunsToItsEnd) {
  DALVEX_REQUIRE_PG(server);
  std::unique_ptr<TestDatabase> db = TestDatabase::Create(TestDatabase::Kind::kPostgres);
  db->Execute({R"(CREATE VIEW "Slow" AS SELECT TIMESTAMP '2024-03-01 00:00:00' AS "TIME",)"
               R"( 4.0::float AS "A" FROM (SELECT pg_sleep(1)) AS "Pause")"});
  DataSource source(*db);
  source.Set("Tables", "Slow");
  source.Set("QueryTimeout", "3");
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  EXPECT_EQ(TimedRead(source, source.Tag("Slow", "A"), "a second's statement"), ORSEL2_OK);
  EXPECT_EQ(source.Messages("Exception caught: "), std::vector<std::string>{});
}

}  // namespace
}  // namespace dalvex::testing
