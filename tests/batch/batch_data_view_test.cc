// Batch data views: real, instance and filter tags, batch reads, and the latest batch of a
// filter combination now and over time.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// A view "Records" of recorded values (batch, unit, line, tag name, value, time).
class BatchDataViewTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Execute({R"(CREATE TABLE "Records" ("BatchID" VARCHAR(40), "Unit" VARCHAR(10),)"
                  R"( "Line" VARCHAR(10), "TagName" VARCHAR(40), "Value" VARCHAR(40),)"
                  R"( "Time" TIMESTAMP))"});
    source_ = std::make_unique<DataSource>(*db_);
  }
  void Define(const std::string& filter_columns, int instances, const std::string& time = "Time") {
    source_->AddDefinition("BatchDataView", {{"ViewName", "Records"},
                                             {"BatchIDColumn", "BatchID"},
                                             {"TagNameColumn", "TagName"},
                                             {"ValueColumn", "Value"},
                                             {"FilterColumns", filter_columns},
                                             {"TimeColumn", time},
                                             {"NumSyntheticBatchTags", std::to_string(instances)}});
  }
  // A record at kT0 + seconds.
  void Record(const char* batch, const char* unit, const char* line, const char* tag,
              const char* value, int seconds) {
    std::string quoted;  // batch names may hold quotes
    for (const char* c = batch; *c != '\0'; ++c) quoted += *c == '\'' ? "''" : std::string(1, *c);
    db_->Execute({fmt::format(
        R"(INSERT INTO "Records" VALUES ('{}', '{}', '{}', '{}', {}, '{}'))", quoted, unit, line,
        tag, value == nullptr ? "NULL" : fmt::format("'{}'", value), UtcText(kT0 + seconds))});
  }
  Row ReadBatch(const Names& names, const char* batch) {
    std::vector<orsel2_tag> tags;
    for (const std::string& name : names) tags.push_back(source_->Tag("Records", name));
    orsel2_vector values = nullptr;
    EXPECT_EQ(
        orsel2_connectionReadBatchDataEx(source_->connection(), tags.data(),
                                         static_cast<uint32_t>(tags.size()), batch, kT0, &values),
        ORSEL2_OK);
    if (values == nullptr) return {};
    const VectorPtr owned(values);
    return Elements(values);
  }
  std::unique_ptr<DataSource> source_;
};
DALVEX_ON_EVERY_DATABASE(BatchDataViewTest);

TEST_P(BatchDataViewTest, DefinitionsOutOfRangeAreRefused) {
  const struct {
    Attributes attributes;
    const char* message;
  } cases[] = {
      {{{"ViewName", "Records"}}, "BatchIDColumn must be set."},
      {{{"ViewName", "Records"}, {"BatchIDColumn", "BatchID"}}, "TagNameColumn must be set."},
      {{{"ViewName", "Records"}, {"BatchIDColumn", "BatchID"}, {"TagNameColumn", "TagName"}},
       "ValueColumn must be set."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    DataSource source(*db_);
    source.AddDefinition("BatchDataView", c.attributes);
    ASSERT_EQ(source.Open(), ORSEL2_OK);
    EXPECT_EQ(source.NodeNames(), Names{});
    EXPECT_EQ(source.Messages("Exception caught: "), (Names{c.message, c.message}));
  }
  const struct {
    int instances;
    const char* time;
    const char* message;  // nothing: accepted
  } numbers[] = {
      {11, "Time", "NumSyntheticBatchTags must be between 0 and 10"},
      {-1, "Time", "NumSyntheticBatchTags must be between 0 and 10"},
      {10, "Time", nullptr},
      {1, "", "TimeColumn must be set to when NumSyntheticBatchTags is greater than 0."},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.instances);
    source_.reset();  // its data folder goes before the next one takes its place
    source_ = std::make_unique<DataSource>(*db_);
    Define("", c.instances, c.time);
    ASSERT_EQ(source_->Open(), ORSEL2_OK);
    EXPECT_EQ(source_->NodeNames(), c.message == nullptr ? Names{"Records"} : Names{});
    EXPECT_EQ(source_->Messages("Exception caught: "),
              (c.message == nullptr ? Names{} : Names{c.message, c.message}));
  }
}

TEST_P(BatchDataViewTest, InstanceTagsGiveTheKthValueAndTakeUnderscoresUntilTheirNameIsFree) {
  Record("B1", "R1", "L1", "Temp", "5", 10);
  Record("B1", "R1", "L1", "Temp", "7", 30);
  Record("B1", "R1", "L1", "Temp", "6", 20);
  Record("B1", "R1", "L1", "Temp_1", "1", 10);
  Record("B2", "R2", "L1", "Temp", "9", 50);
  Define("", 2);
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  // Temp's first instance finds Temp_1 taken by a real tag; its second, Temp_2, is free.
  Names tags = source_->TagNames("Records");
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (Names{"Temp", "Temp_1", "Temp_1_1", "Temp_1_2", "Temp_2", "Temp__1"}));
  // Temp recorded 5, 6, 7 in time order: the last, the first, the second.
  EXPECT_EQ(ReadBatch({"Temp", "Temp__1", "Temp_2", "Temp_1"}, "B1"),
            (Row{S("7"), S("5"), S("6"), S("1")}));
  // With one record only, every instance gives it.
  EXPECT_EQ(ReadBatch({"Temp", "Temp__1", "Temp_2", "Temp_1_2"}, "B2"),
            (Row{S("9"), S("9"), S("9"), kNull}));
}

TEST_P(BatchDataViewTest, FilterTagsNameTheirCombinationAndReadItsLatestBatch) {
  Record("B1", "R1", "L2", "Temp", "1", 10);
  Record("B2", "R1", "L2", "Temp", "1", 40);
  Record("B3", "R2", "L2", "Temp", "1", 50);
  Record("B'4", "R1", "L1", "Temp", "1", 60);
  Define("Unit||Line", 0);
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  Names tags = source_->TagNames("Records");
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (Names{"BatchID_R1_L1", "BatchID_R1_L2", "BatchID_R2_L2", "Temp"}));
  EXPECT_EQ(source_->Messages("Found "), Names{"1 tags, 0 synthetic tags, 3 filter tags."});
  EXPECT_EQ(source_->ReadCurrent({source_->Tag("Records", "BatchID_R1_L2"),
                                  source_->Tag("Records", "BatchID_R1_L1"),
                                  source_->Tag("Records", "Temp")}),
            (Row{S("B2"), S("B'4"), kNull}));
}

struct ChangeCase {
  const char* what;
  std::vector<std::pair<const char*, int>> records;  // batch, time (from 0)
  int start, step;
  std::uint32_t count;
  Row expected;
};

TEST_P(BatchDataViewTest, HistoricalFilterValuesTakeEveryChangeUpToEachTimePoint) {
  Define("Unit", 0);
  const ChangeCase cases[] = {
      {"the documented example",
       {{"B0", 90}, {"B1", 105}, {"B2", 120}},
       100,
       10,
       4,
       {S("B0"), S("B1"), S("B2"), S("B2")}},
      {"no change in the range", {{"B0", 90}}, 100, 10, 4, {S("B0"), S("B0"), S("B0"), S("B0")}},
      {"three changes between two points",
       {{"B0", 90}, {"B1", 101}, {"B2", 103}, {"B3", 105}},
       100,
       10,
       3,
       {S("B0"), S("B3"), S("B3")}},
      // Once the range holds a change, every point is a text: the empty one before it.
      {"nothing before the start", {{"B1", 115}}, 100, 10, 3, {S(""), S(""), S("B1")}},
      {"a change only after the last point, within the period",
       {{"B1", 125}},
       100,
       10,
       3,
       {S(""), S(""), S("")}},
      // Without a change in the range, every point repeats what the start found: nothing.
      {"nothing up to the end", {{"B1", 200}}, 100, 10, 3, {kNull, kNull, kNull}},
      // Another unit's records, one at the same time as the last change of an interval, which
      // the server's sampling must not take for it.
      {"other units", {{"B0", 90}, {"B1", 105}}, 100, 10, 3, {S("B0"), S("B1"), S("B1")}},
  };
  // Reading every change, and letting the server sample them, give the same batches.
  // Last with an index on the time column, which PostgreSQL looks each interval up in.
  for (const std::string sampling : {"0", "1", "1 with an index"}) {
    if (sampling.size() > 1) db_->Execute({R"(CREATE INDEX "Records_Time" ON "Records" ("Time"))"});
    source_->Set("ServerSideSampling", sampling.substr(0, 1));
    for (const ChangeCase& c : cases) {
      SCOPED_TRACE(fmt::format("{}, ServerSideSampling {}", c.what, sampling));
      db_->Execute({R"(DELETE FROM "Records")"});
      for (const auto& [batch, time] : c.records) Record(batch, "R1", "L1", "Temp", "1", time);
      if (std::string_view(c.what) == "other units") {
        Record("X", "R2", "L1", "Temp", "1", 105);
        Record("Y", "R2", "L1", "Temp", "1", 108);
      }
      ASSERT_EQ(source_->Open(), ORSEL2_OK);
      source_->ClearLog();
      Row column;
      for (const Row& row : source_->ReadHistory({source_->Tag("Records", "BatchID_R1")},
                                                 kT0 + c.start, c.step, c.count))
        column.push_back(row.at(0));
      EXPECT_EQ(column, c.expected);
      const Names statements = source_->Messages("Executing query: SELECT ");
      EXPECT_TRUE(std::any_of(statements.begin(), statements.end(),
                              [](const std::string& statement) {
                                return statement.find("dalvex_rows") != std::string::npos;
                              }) == (sampling[0] == '1'))
          << ::testing::PrintToString(statements);
      EXPECT_EQ(std::any_of(statements.begin(), statements.end(),
                            [](const std::string& statement) {
                              return statement.find("generate_series") != std::string::npos;
                            }),
                sampling.size() > 1 && db_->is_postgres())
          << ::testing::PrintToString(statements);
      source_->Close();
    }
  }
}

TEST_P(BatchDataViewTest, FilterColumnsWithoutATimeColumnAreNamedAtOpen) {
  Record("B1", "R1", "L1", "Temp", "1", 10);
  Define("Unit", 0, "");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  EXPECT_EQ(source_->Messages("View Records has filter columns but no TimeColumn"),
            Names{": current and historical reads of its filter tags will fail. Set TimeColumn to "
                  "the column that holds the time of each record."});
  // A lone bar names no filter column: no filter query, no warning.
  source_.reset();
  source_ = std::make_unique<DataSource>(*db_);
  Define("|", 0, "");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  EXPECT_EQ(source_->TagNames("Records"), Names{"Temp"});
  EXPECT_EQ(source_->Messages("View Records has filter columns"), Names{});
}

}  // namespace
}  // namespace dalvex::testing
