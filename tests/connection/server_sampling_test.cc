// Historical reads with "ServerSideSampling": the server returns only the last row of each
// sample interval, and the host gets the same values as from a read of every row.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

// "2024-03-31 03:00:00" in the zone of TZ.
std::string LocalText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Rows at these seconds after kT0 (several in one interval of 60 s, a NULL value last in one,
// a NULL time, none between 180 and 240, one after the last sample):
//   -30 1 a   5 2 b   20 3 NULL   59 4 d   60 5 e   61 6 f   130 7 g   NULL 99 x   250 8 h
//   400 9 i
class ServerSamplingTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Execute({R"(CREATE TABLE "S" ("TIME" TIMESTAMP, "A" FLOAT, "B" VARCHAR(10)))"});
    const std::pair<const char*, const char*> rows[] = {
        {"-30", "1, 'a'"}, {"5", "2, 'b'"},  {"20", "3, NULL"}, {"59", "4, 'd'"},
        {"60", "5, 'e'"},  {"61", "6, 'f'"}, {"130", "7, 'g'"}, {nullptr, "99, 'x'"},
        {"250", "8, 'h'"}, {"400", "9, 'i'"}};
    for (const auto& [offset, values] : rows) {
      const std::string time =
          offset == nullptr ? "NULL" : fmt::format("'{}'", UtcText(kT0 + std::stoi(offset)));
      db_->Execute({fmt::format(R"(INSERT INTO "S" VALUES ({}, {}))", time, values)});
    }
  }

  std::unique_ptr<DataSource> Open(const char* sampling, const char* use_local_time = "0") {
    auto source = std::make_unique<DataSource>(*db_);
    source->Set("Tables", "S");
    source->Set("UseLocalTime", use_local_time);
    if (sampling != nullptr) source->Set("ServerSideSampling", sampling);
    EXPECT_EQ(source->Open(), ORSEL2_OK);
    return source;
  }
};
DALVEX_ON_EVERY_DATABASE(ServerSamplingTest);

TEST_P(ServerSamplingTest, TheServerReturnsTheLastRowOfEachIntervalAndTheValuesAreTheSame) {
  const Row a{S("a"), F(1)}, e{S("e"), F(5)}, f{S("f"), F(6)}, g{S("g"), F(7)}, h{S("h"), F(8)},
      d{S("d"), F(4)}, null_text{kNull, F(3)};
  const struct {
    std::int32_t start, step;
    std::vector<Row> rows;  // also the count
  } cases[] = {
      {kT0, 60, {a, e, f, g, g, h}},
      // Samples off the rows' grid; an interval ending on a row's time keeps it.
      {kT0 + 1, 29, {a, null_text, d, f, f, g, g, g, g, h, h}},
      // One sample, or step 0: nothing to thin out, so today's statements run.
      {kT0 + 60, 0, {e, e}},
      {kT0 + 100, 60, {f}},
      // Long steps: 100,001 s from the start lies in the second interval, not the first.
      {kT0 - 99940, 100000, {Row{kNull, kNull}, e, Row{S("i"), F(9)}}},
  };
  // Last with an index on the time column, which PostgreSQL looks each interval up in.
  for (const std::string sampling : {"0", "1", "1 with an index"}) {
    const bool indexed = sampling != "0" && sampling != "1";
    if (indexed) db_->Execute({R"(CREATE INDEX "S_TIME" ON "S" ("TIME"))"});
    const std::unique_ptr<DataSource> source = Open(sampling.substr(0, 1).c_str());
    const std::vector<orsel2_tag> tags = {source->Tag("S", "B"), source->Tag("S", "A")};
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("ServerSideSampling {}: start {} step {} count {}", sampling,
                               c.start, c.step, c.rows.size()));
      source->ClearLog();
      EXPECT_EQ(source->ReadHistory(tags, c.start, c.step, static_cast<uint32_t>(c.rows.size())),
                c.rows);
      const Names main = source->Messages("RetrieveMatData: Executing query: ");
      const bool sampled = sampling[0] == '1' && c.step > 0 && c.rows.size() > 1;
      ASSERT_EQ(main.size(), c.rows.size() > 1 ? 1u : 0u);
      if (main.empty()) continue;
      const bool looked_up = sampled && indexed && db_->is_postgres();
      EXPECT_EQ(main[0].find("GROUP BY") != std::string::npos, sampled && !looked_up) << main[0];
      EXPECT_EQ(main[0].find("generate_series") != std::string::npos, looked_up) << main[0];
    }
  }
}

// Rows through the driver: today's read fetches every row of the period, the sampled one the
// last row of each interval that has one.
TEST_P(ServerSamplingTest, TheSampledReadFetchesOneRowPerInterval) {
  for (const auto& [sampling, rows] : {std::pair{"0", "7"}, std::pair{"1", "4"}}) {
    const std::unique_ptr<DataSource> source = Open(sampling);
    source->ClearLog();
    source->ReadHistory({source->Tag("S", "A")}, kT0, 60, 6);
    const Names messages = source->Messages("RetrieveMatData: ");
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), fmt::format("{} rows fetched in all.", rows)),
        messages.end())
        << sampling << ": " << ::testing::PrintToString(messages);
  }
}

// With local times in the database, a read across a change of the UTC offset cannot be counted
// in wall-clock seconds on the server: it fetches every row, says so once at Information, and
// gives the same values.
TEST_P(ServerSamplingTest, LocalTimesAcrossAnOffsetChangeFetchEveryRow) {
  const ScopedEnv berlin("TZ", "Europe/Berlin");
  constexpr std::int32_t kSpringForward = 1711846800;  // 2024-03-31 01:00:00 UTC
  for (int offset = -7200; offset <= 7200; offset += 1200) {
    db_->Execute({fmt::format(R"(INSERT INTO "S" VALUES ('{}', {}, 'z'))",
                              LocalText(kSpringForward + offset), offset)});
  }
  std::vector<std::vector<Row>> matrices;
  for (const char* sampling : {"0", "1"}) {
    const std::unique_ptr<DataSource> source = Open(sampling, "1");
    const std::vector<orsel2_tag> tags = {source->Tag("S", "A")};
    source->ClearLog();
    matrices.push_back(source->ReadHistory(tags, kSpringForward - 5000, 1000, 11));
    source->ReadHistory(tags, kSpringForward - 4000, 1000, 11);
    // Before the change the server samples.
    source->ReadHistory(tags, kSpringForward - 7200, 600, 5);
    const Names main = source->Messages("RetrieveMatData: Executing query: ");
    ASSERT_EQ(main.size(), 3u);
    EXPECT_EQ(main[0].find("GROUP BY"), std::string::npos) << main[0];
    EXPECT_EQ(main[2].find("GROUP BY") != std::string::npos, *sampling == '1') << main[2];
    const Names noted = source->Messages("ServerSideSampling: the read from ");
    if (*sampling == '1') {
      ASSERT_EQ(noted.size(), 2u);
      EXPECT_EQ(noted[0],
                "2024-03-31 00:36:40 to 2024-03-31 04:40:00 spans a change of the local time's "
                "offset from UTC, and the database keeps local times (UseLocalTime 1), so the "
                "server cannot count the sample intervals. Such reads fetch every row of the "
                "period.");
      const std::vector<LogEntry> log = source->Log();
      EXPECT_EQ(std::count_if(log.begin(), log.end(),
                              [](const LogEntry& entry) {
                                return entry.level == "Information" &&
                                       entry.message.starts_with("ServerSideSampling");
                              }),
                1);
    } else {
      EXPECT_TRUE(noted.empty());
    }
  }
  EXPECT_EQ(matrices[0], matrices[1]);
}

}  // namespace
}  // namespace dalvex::testing
