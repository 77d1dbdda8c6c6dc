// A server that restarts under an open data source: the next write finds its pooled session
// stale before its statement and stores its row exactly once; the next read runs again on a new
// connection after the configured pause; a data source whose DSN does not connect opens through
// its fallback.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connection/connection_test_support.h"
#include "database/field_readers.h"
#include "database/orsel_odbc_utl.h"
#include "database/result_set.h"
#include "server_control.h"

namespace dalvex::testing {
namespace {

using Kind = TestDatabase::Kind;

class StaleConnectionTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::kPostgres) {
      DALVEX_REQUIRE_PG(server);
    } else {
      DALVEX_REQUIRE_MARIADB(server);
    }
    db_ = TestDatabase::Create(GetParam());
    ASSERT_NE(db_, nullptr);
    db_->Execute({fmt::format(R"(CREATE TABLE "W" ("TIME" {}, "Num" DOUBLE PRECISION))",
                              db_->timestamp_type()),
                  R"(INSERT INTO "W" VALUES ('2024-03-01 00:00:00', 0))"});
    source_ = std::make_unique<DataSource>(*db_);
    source_->Set("Tables", "W");
    // One session, so that the write after the restart meets the one the restart left stale.
    source_->Set("DatabaseConnectionPoolSize", "1");
  }
  void TearDown() override {
    // A failed test must not leave the server down for the tests after it.
    if (db_ != nullptr && !ServerAnswers(*db_)) Start();
  }
  void Start() { GetParam() == Kind::kPostgres ? StartPostgres() : StartMariaDb(); }
  void Restart() {
    db_->session().Close();
    GetParam() == Kind::kPostgres ? StopPostgres() : StopMariaDb();
    Start();
    db_->session().Open(db_->connection_string());
  }
  std::int64_t Count(const std::string& condition) {
    ResultSet rows(db_->session());
    rows.Open(
        fmt::format("SELECT COUNT(*) FROM {} WHERE {}", db_->Table("W"), db_->Requote(condition)));
    return ReadFieldInt(rows, 0);
  }

  ScopedEnv tz_{"TZ", "UTC"};
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<DataSource> source_;
};

INSTANTIATE_TEST_SUITE_P(Servers, StaleConnectionTest,
                         ::testing::Values(Kind::kPostgres, Kind::kMariaDb),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return KindName(info.param);
                         });

TEST_P(StaleConnectionTest, AWriteAfterARestartIsStoredExactlyOnce) {
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  orsel2_tag num = source_->Tag("W", "Num");
  ASSERT_EQ(source_->Write({num}, kT0 + 1, {F(1)}), ORSEL2_OK);
  Restart();
  // Within a second of its last use a session is trusted on the driver's word alone, which a
  // driver that has not touched the connection since cannot give.
  std::this_thread::sleep_for(OrselODBCUtl::kRoundTripAfterIdle);
  EXPECT_EQ(source_->Write({num}, kT0 + 2, {F(2)}), ORSEL2_OK) << LastError();
  EXPECT_EQ(Count(R"("Num" = 2)"), 1);
  EXPECT_EQ(Count("1 = 1"), 3);
  EXPECT_EQ(source_->Messages("Exception caught: "), std::vector<std::string>{});
  EXPECT_EQ(source_->Messages("A session that waited ").size(), 1u);
}

TEST_P(StaleConnectionTest, AReadAfterARestartPausesThenRunsAgainOnANewConnection) {
  source_->Set("ReadRetryDelay", "1000");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  orsel2_tag num = source_->Tag("W", "Num");
  ASSERT_EQ(source_->ReadCurrent({num}), (Row{F(0)}));
  Restart();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(source_->ReadCurrent({num}), (Row{F(0)}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(source_->Messages("The connection to the database was lost: ").size(), 1u);
  // The pause is a floor, not a speed: the read cannot have been run again sooner.
  EXPECT_GE(took, std::chrono::milliseconds(1000));
}

// The DSN names no data source; the fallback is the test database. Each connect tries the one
// that worked first, so only the first connect meets the failing DSN.
TEST_P(StaleConnectionTest, ADataSourceOpensThroughItsFallbackConnection) {
  source_->Set("DSN", "DalvexNoSuchSource");
  source_->Set("FallbackConnections", db_->connection_string());
  source_->Set("DatabaseConnectionPoolSize", "2");
  ASSERT_EQ(source_->Open(), ORSEL2_OK) << LastError();
  orsel2_tag num = source_->Tag("W", "Num");
  EXPECT_EQ(source_->ReadCurrent({num}), (Row{F(0)}));
  const std::vector<std::string> warnings = source_->Messages(
      "Unable to open database connection with connection string: DSN=DalvexNoSuchSource;");
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(source_->Messages("Connected with the connection string ").size(), 1u);
}

}  // namespace
}  // namespace dalvex::testing
