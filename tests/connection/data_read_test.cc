// Current and historical reads through the exported functions.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

// Fixture for the read tests; Q gives a table's name as db_->Table renders it, so expected
// statements can be built the way the logged ones name their tables.
class DataReadTest : public ConnectionTest {
 protected:
  // The table as the statements name it.
  std::string Q(std::string_view table) const { return db_->Table(table); }
};
DALVEX_ON_EVERY_DATABASE(DataReadTest);

// Z1 and Z2 both map to Zeta and A1 to Alpha: the read runs one statement per table, Alpha's
// before Zeta's although Z1 is asked first, and still returns the values in the order the tags
// were given, here Zeta's newest z (2), Alpha's a (5) and Zeta's newest y ("new").
TEST_P(DataReadTest, CurrentReadAsksEachTableOnceSmallerNameFirst) {
  db_->Execute({R"(CREATE TABLE "Lookup" ("TagName" VARCHAR(40), "HTable" VARCHAR(40),)"
                R"( "HColumn" VARCHAR(40), "Writeable" INTEGER))",
                R"(INSERT INTO "Lookup" VALUES ('Z1', 'Zeta', 'z', 1))",
                R"(INSERT INTO "Lookup" VALUES ('A1', 'Alpha', 'a', 1))",
                R"(INSERT INTO "Lookup" VALUES ('Z2', 'Zeta', 'y', 1))",
                R"(CREATE TABLE "Zeta" ("TIME" TIMESTAMP, "z" FLOAT, "y" VARCHAR(10)))",
                R"(CREATE TABLE "Alpha" ("TIME" TIMESTAMP, "a" FLOAT))",
                R"(INSERT INTO "Zeta" VALUES ('2024-03-01 00:00:00', 1, 'old'))",
                R"(INSERT INTO "Zeta" VALUES ('2024-03-01 00:01:00', 2, 'new'))",
                // A row without a time is never the latest, wherever NULLs sort.
                R"(INSERT INTO "Zeta" VALUES (NULL, 99, 'no time'))",
                R"(INSERT INTO "Alpha" VALUES ('2024-03-01 00:00:00', 5))"});
  DataSource source(*db_);
  source.UseLookupTable();
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  const auto tag = [&](const char* name) { return source.Tag("ODBCProcess", name); };
  // Cleared after Open, so Messages sees only the statements of the read below.
  source.ClearLog();
  EXPECT_EQ(source.ReadCurrent({tag("Z1"), tag("A1"), tag("Z2")}), (Row{F(2), F(5), S("new")}));
  const std::string zeta = Q("Zeta"), alpha = Q("Alpha");
  // Zeta's single statement selects TIME once plus both requested columns; ordering by TIME
  // descending with LIMIT 1 takes the 00:01:00 row, and the IS NOT NULL filter keeps out the
  // NULL-time row with 99.
  EXPECT_EQ(source.Messages("RetrieveVecData: Executing query: "),
            (Names{db_->Requote(fmt::format(
                       R"(SELECT {0}."TIME", {0}."a" FROM {0} WHERE {0}."TIME" IS NOT NULL)"
                       R"( ORDER BY {0}."TIME" DESC LIMIT 1 OFFSET 0;)",
                       alpha)),
                   db_->Requote(fmt::format(
                       R"(SELECT {0}."TIME", {0}."z", {0}."y" FROM {0} WHERE {0}."TIME")"
                       R"( IS NOT NULL ORDER BY {0}."TIME" DESC LIMIT 1 OFFSET 0;)",
                       zeta))}));
}

// One current read: the tags asked for on node Tank, the values expected in that order, and the
// select list its statement must start with.
struct SelectCase {
  Names tags;
  Row values;
  const char* select_list;  // {0} is the table
};

// A column asked for again is selected again under an alias numbered from 1 (A, B, A gives A AS
// OrselDuplicate1), and asking for TIME adds a second TIME column beside the one selected first,
// whose value comes back as text.
TEST_P(DataReadTest, RepeatedTagsAndTheTimeColumnEachFillTheirPosition) {
  db_->Execute({R"(CREATE TABLE "Tank" ("TIME" TIMESTAMP, "A" FLOAT, "B" VARCHAR(10)))",
                R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:00:00', 1, 'old'))",
                R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:01:00', 1.5, 'x'))"});
  DataSource source(*db_);
  source.Set("Tables", "Tank");
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  const SelectCase cases[] = {
      {{"A", "B", "A"},
       {F(1.5), S("x"), F(1.5)},
       R"({0}."TIME", {0}."A", {0}."B", {0}."A" AS OrselDuplicate1)"},
      {{"B", "B", "B"},
       {S("x"), S("x"), S("x")},
       R"({0}."TIME", {0}."B", {0}."B" AS OrselDuplicate1, {0}."B" AS OrselDuplicate2)"},
      {{"TIME", "A"},
       {S("2024-03-01 00:01:00"), F(1.5)},
       R"({0}."TIME", {0}."TIME" AS OrselDuplicate1, {0}."A")"},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.select_list);
    std::vector<orsel2_tag> tags;
    for (const std::string& name : c.tags) tags.push_back(source.Tag("Tank", name));
    source.ClearLog();
    EXPECT_EQ(source.ReadCurrent(tags), c.values);
    const Names statements = source.Messages("RetrieveVecData: Executing query: ");
    ASSERT_EQ(statements.size(), 1u);
    // select_list is formatted twice, first at run time with the table as {0}, then inside the
    // SELECT prefix; only the start is compared, since the clauses after FROM are checked in the
    // test above.
    EXPECT_TRUE(statements[0].starts_with(db_->Requote(
        fmt::format("SELECT {} FROM ", fmt::format(fmt::runtime(c.select_list), Q("Tank"))))))
        << statements[0];
  }
}

// A small history: tags B and A of table H, rows at these seconds after kT0.
//   -30: 1 "one"   10: 2 "two"   50: 3 NULL   180: 4 "four"   200: 5 "five"   300: 6 "six"
class HistoryTest : public DataReadTest {
 protected:
  // Builds table H from the rows in the comment above and opens a data source whose node H reads
  // it; tags_ holds B before A, so each expected row is {text, float}.
  void SetUp() override {
    DataReadTest::SetUp();
    // Stops here when the base fixture skipped this database or failed, so nothing is created on
    // it.
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Execute({R"(CREATE TABLE "H" ("TIME" TIMESTAMP, "A" FLOAT, "B" VARCHAR(10)))"});
    const std::pair<int, const char*> rows[] = {{-30, "1, 'one'"},  {10, "2, 'two'"},
                                                {50, "3, NULL"},    {180, "4, 'four'"},
                                                {200, "5, 'five'"}, {300, "6, 'six'"}};
    for (const auto& [offset, values] : rows) {
      db_->Execute(
          {fmt::format(R"(INSERT INTO "H" VALUES ('{}', {}))", UtcText(kT0 + offset), values)});
    }
    source_ = std::make_unique<DataSource>(*db_);
    source_->Set("Tables", "H");
    ASSERT_EQ(source_->Open(), ORSEL2_OK);
    tags_ = {source_->Tag("H", "B"), source_->Tag("H", "A")};
  }
  std::unique_ptr<DataSource> source_;
  std::vector<orsel2_tag> tags_;
};
DALVEX_ON_EVERY_DATABASE(HistoryTest);

// One historical read: start and step in seconds, the rows expected one per sample, and whether a
// second statement is expected.
struct HistoryCase {
  std::int32_t start, step;
  std::vector<Row> rows;  // also the count
  bool main_statement;    // whether the statement for the rows after the first runs
};

// The first case traced: samples at offsets 0, 60, 120, 180 and 240 see the rows at -30, 50 (its
// NULL text kept), 50 again, exactly 180, and 200; the row at 300 lies past them. With step 0
// every sample is kT0 + 30, answered by the row at 10.
TEST_P(HistoryTest, RowsHoldTheLastValueAtOrBeforeEachSampleTime) {
  const Row one{S("one"), F(1)}, two{S("two"), F(2)}, three{kNull, F(3)}, four{S("four"), F(4)},
      five{S("five"), F(5)}, six{S("six"), F(6)};
  const HistoryCase cases[] = {
      // The last row of each interval wins, a NULL included; a row exactly on a sample time
      // belongs to it; a row after the last sample is never read.
      {kT0, 60, {one, three, three, four, five}, true},
      {kT0 + 30, 0, {two, two, two}, true},
      {kT0 + 50, 60, {three}, false},
      // Start 0: the latest row there is.
      {0, 60, {six}, false},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(fmt::format("start {} step {} count {}", c.start, c.step, c.rows.size()));
    source_->ClearLog();
    EXPECT_EQ(source_->ReadHistory(tags_, c.start, c.step, static_cast<uint32_t>(c.rows.size())),
              c.rows);
    // The first sample is answered by one RetrieveVecData statement; RetrieveMatData statements
    // are counted against main_statement, one for the counts of 5 and 3 here and none for the
    // single-row reads.
    const Names initial = source_->Messages("RetrieveVecData: Executing query: ");
    ASSERT_EQ(initial.size(), 1u);
    // Start 0 puts no bound on the first sample.
    if (c.start == 0) {
      EXPECT_EQ(initial[0].find("<="), std::string::npos) << initial[0];
    } else {
      // Doubled braces are fmt's escape, so for start kT0 the text sought is <= {ts '2024-03-01
      // 00:00:00'}.
      EXPECT_NE(initial[0].find(fmt::format("<= {{ts '{}'}}", UtcText(c.start))), std::string::npos)
          << initial[0];
    }
    EXPECT_EQ(source_->Messages("RetrieveMatData: Executing query: ").size(),
              c.main_statement ? 1u : 0u);
  }
}

// Time 0, a time before every row (kT0 - 60), one exactly on a row and one past the last are each
// read through the plain call and compared with a one-sample, step-0 history read.
TEST_P(HistoryTest, PlainHistoricalReadIsOneSampleAtThatTime) {
  for (const std::int32_t time : {0, kT0 - 60, kT0 + 50, kT0 + 200, kT0 + 1000}) {
    SCOPED_TRACE(time);
    std::vector<orsel2_vector> plain(1, nullptr);
    ASSERT_EQ(orsel2_connectionReadHistoricalData(source_->connection(), tags_.data(), 2, time,
                                                  plain.data()),
              ORSEL2_OK);
    // Owned before Elements runs, so the vector is freed even when a check fails.
    const VectorPtr owned(plain[0]);
    EXPECT_EQ(std::vector<Row>{Elements(plain[0])}, source_->ReadHistory(tags_, time, 0, 1));
  }
}

struct ZoneCase {
  const char* use_local_time;
  const char* bound;  // the literal the first sample asks for
  std::vector<Row> rows;
};

// With "0" stored times are UTC: kT0 asks for 00:00:00, the samples find 1 at 00:00 and 3 at
// 01:00, and TIME comes back as 05:45 and 06:45. With "1" they are local: kT0 becomes 05:45:00,
// and both samples find the 05:45 row, value 2.
TEST_P(DataReadTest, StoredTimesAreUtcOrLocalAsConfigured) {
  // Kathmandu is 5:45 ahead of UTC; in March it has no daylight-saving time.
  ScopedEnv tz("TZ", "Asia/Kathmandu");
  db_->Execute({R"(CREATE TABLE "Z" ("TIME" TIMESTAMP, "A" FLOAT))",
                R"(INSERT INTO "Z" VALUES ('2024-03-01 00:00:00', 1))",
                R"(INSERT INTO "Z" VALUES ('2024-03-01 01:00:00', 3))",
                R"(INSERT INTO "Z" VALUES ('2024-03-01 05:45:00', 2))"});
  // Times handed to the host are local times either way.
  const ZoneCase cases[] = {
      {"0",
       "2024-03-01 00:00:00",
       {{F(1), S("2024-03-01 05:45:00")}, {F(3), S("2024-03-01 06:45:00")}}},
      {"1",
       "2024-03-01 05:45:00",
       {{F(2), S("2024-03-01 05:45:00")}, {F(2), S("2024-03-01 05:45:00")}}},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.use_local_time);
    // A fresh data source for each case, since UseLocalTime has to be set before Open.
    DataSource source(*db_);
    source.Set("Tables", "Z");
    source.Set("UseLocalTime", c.use_local_time);
    ASSERT_EQ(source.Open(), ORSEL2_OK);
    source.ClearLog();
    EXPECT_EQ(source.ReadHistory({source.Tag("Z", "A"), source.Tag("Z", "TIME")}, kT0, 3600, 2),
              c.rows);
    const Names initial = source.Messages("RetrieveVecData: Executing query: ");
    ASSERT_EQ(initial.size(), 1u);
    EXPECT_NE(initial[0].find(fmt::format("{} <= {{ts '{}'}}", db_->Quote("TIME"), c.bound)),
              std::string::npos)
        << initial[0];
  }
}

}  // namespace
}  // namespace dalvex::testing
