// The statements that let each server sample a historical read. PostgreSQL, SQLite and MariaDB
// run theirs in tests/connection/server_sampling_test.cc; for the servers the tests cannot
// reach, the text is all there is to check.
#include "database/sampled_statement.h"

#include <gtest/gtest.h>

namespace dalvex {
namespace {

// DB2 is also recognised with a "/" suffix ("DB2/LINUXX8664"), yet "XDB2 Gateway" is not. MariaDB
// shares the MySQL dialect, and an empty name is unknown.
TEST(SamplingServerTest, TheServerIsToldByTheNameItsDriverReports) {
  const std::pair<const char*, SamplingServer> cases[] = {
      {"PostgreSQL", SamplingServer::kPostgreSql},
      {"SQLite", SamplingServer::kSqlite},
      {"MySQL", SamplingServer::kMySql},
      {"MariaDB", SamplingServer::kMySql},
      {"Microsoft SQL Server", SamplingServer::kMsSql},
      {"Oracle", SamplingServer::kOracle},
      {"DB2/LINUXX8664", SamplingServer::kDb2},
      {"DB2", SamplingServer::kDb2},
      {"Microsoft Access", SamplingServer::kUnknown},
      {"Teradata", SamplingServer::kUnknown},
      // "DB2" inside another name is not DB2.
      {"XDB2 Gateway", SamplingServer::kUnknown},
      {"", SamplingServer::kUnknown},
  };
  for (const auto& [name, server] : cases) EXPECT_EQ(SamplingServerOf(name), server) << name;
}

TEST(SampledStatementTest, EachServerGroupsTheRowsBySampleIntervalInWholeSeconds) {
  SampledQuery query;
  query.select_list = "\"H\".\"T\", \"H\".\"V\"";
  query.table = "\"H\"";
  query.time_column = "\"T\"";
  query.start = "{ts '2024-03-01 00:00:00'}";
  query.end = "{ts '2024-03-01 01:00:00'}";
  query.step = 60;
  query.terminator = ";";
  // The shared part keeps only the latest row of each interval, via MAX over the dalvex_rows
  // alias, with the start excluded and the end included.
  const std::string head =
      "SELECT \"H\".\"T\", \"H\".\"V\" FROM \"H\" WHERE \"H\".\"T\" IN (SELECT "
      "MAX(dalvex_rows.\"T\") FROM \"H\" dalvex_rows WHERE dalvex_rows.\"T\">{ts '2024-03-01 "
      "00:00:00'} AND dalvex_rows.\"T\"<={ts '2024-03-01 01:00:00'} GROUP BY ";
  // The ";" here comes from query.terminator.
  const std::string tail = ") ORDER BY \"H\".\"T\" ASC;";
  // Each dialect numbers a row's interval by ceiling division of whole seconds since the start, (s
  // + 59) / 60. A row at 00:01:30 is 90 s in, giving 149/60 = 2. A row at exactly 00:01:00 gives
  // 119/60 = 1, so it belongs to the interval that ends there. Oracle takes CEIL of the rounded
  // day difference × 86400 instead, and DB2 builds the seconds from day counts plus seconds since
  // midnight.
  const std::pair<SamplingServer, const char*> cases[] = {
      {SamplingServer::kPostgreSql,
       "((CAST(FLOOR(date_part('epoch', dalvex_rows.\"T\" - {ts '2024-03-01 00:00:00'})) AS "
       "BIGINT) + 59) / 60)"},
      {SamplingServer::kSqlite,
       "(((CAST(strftime('%s', dalvex_rows.\"T\") AS INTEGER) - CAST(strftime('%s', {ts "
       "'2024-03-01 00:00:00'}) AS INTEGER)) + 59) / 60)"},
      {SamplingServer::kMySql,
       "((TIMESTAMPDIFF(SECOND, {ts '2024-03-01 00:00:00'}, dalvex_rows.\"T\") + 59) DIV 60)"},
      {SamplingServer::kMsSql,
       "((DATEDIFF_BIG(SECOND, {ts '2024-03-01 00:00:00'}, dalvex_rows.\"T\") + 59) / 60)"},
      {SamplingServer::kOracle,
       "CEIL(ROUND((CAST(dalvex_rows.\"T\" AS DATE) - CAST({ts '2024-03-01 00:00:00'} AS DATE)) "
       "* 86400) / 60)"},
      {SamplingServer::kDb2,
       "(((BIGINT(DAYS(dalvex_rows.\"T\") - DAYS({ts '2024-03-01 00:00:00'})) * 86400 + "
       "MIDNIGHT_SECONDS(dalvex_rows.\"T\") - MIDNIGHT_SECONDS({ts '2024-03-01 00:00:00'})) + 59) "
       "/ 60)"},
  };
  for (const auto& [server, interval] : cases) {
    EXPECT_EQ(SampledMainStatement(server, query), head + interval + tail)
        << static_cast<int>(server);
  }
  // kUnknown has no dialect, so building its statement throws.
  EXPECT_THROW(SampledMainStatement(SamplingServer::kUnknown, query), std::logic_error);
}

// A filter holds inside, where the intervals are found, and outside, where another row with the
// same time as an interval's last one must not come back.
TEST(SampledStatementTest, AFilterHoldsForTheIntervalsAndForTheRowsFetched) {
  // No terminator is set here, so the statement ends at ASC with no ";".
  SampledQuery query;
  query.select_list = "\"T\", \"Lot\"";
  query.table = "\"Lots\"";
  query.time_column = "\"T\"";
  // The filter is placed both inside the subquery and after the IN clause.
  query.filter = "\"Line\"='L1' AND \"Site\"='A'";
  query.start = "'2024-03-01 00:00:00'";
  query.end = "'2024-03-01 01:00:00'";
  query.step = 600;
  // With step 600 the divisor becomes (s + 599) / 600, so a row at 00:10:00 (600 s) falls in
  // interval 1.
  EXPECT_EQ(
      SampledMainStatement(SamplingServer::kSqlite, query),
      "SELECT \"T\", \"Lot\" FROM \"Lots\" WHERE \"Lots\".\"T\" IN (SELECT "
      "MAX(dalvex_rows.\"T\") FROM \"Lots\" dalvex_rows WHERE dalvex_rows.\"T\">'2024-03-01 "
      "00:00:00' AND dalvex_rows.\"T\"<='2024-03-01 01:00:00' AND \"Line\"='L1' AND "
      "\"Site\"='A' GROUP BY (((CAST(strftime('%s', dalvex_rows.\"T\") AS INTEGER) - "
      "CAST(strftime('%s', '2024-03-01 00:00:00') AS INTEGER)) + 599) / 600)) AND \"Line\"='L1' "
      "AND \"Site\"='A' ORDER BY \"Lots\".\"T\" ASC");
}

}  // namespace
}  // namespace dalvex
