// Batch nodes: tags, current and historical values, batch reads and writes, active batches and
// batch times, through the exported functions as a host calls them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

constexpr std::uint32_t kUnknown = 4294967295u;

// A batch table "Batches" with two units, and a node "Batches" on it through the legacy
// settings (plain mode unless a test names a unit column).
class BatchNodeTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Execute({R"(CREATE TABLE "Batches" ("BatchID" VARCHAR(40), "Unit" VARCHAR(10),)"
                  R"( "StartTime" TIMESTAMP, "StopTime" TIMESTAMP, "Product" VARCHAR(40),)"
                  R"( "Quantity" FLOAT))"});
    source_ = std::make_unique<DataSource>(*db_);
    source_->Set("BatchTable", "Batches");
    source_->Set("BatchIDField", "BatchID");
    source_->Set("StartTimeField", "StartTime");
    source_->Set("StopTimeField", "StopTime");
  }
  // A batch from kT0 + start to kT0 + stop (running when stop is negative).
  void Insert(const std::string& id, const std::string& unit, int start, int stop,
              const std::string& product, const std::string& quantity = "NULL") {
    db_->Execute({fmt::format(R"(INSERT INTO "Batches" VALUES ({}, {}, '{}', {}, {}, {}))",
                              Literal(id), Literal(unit), UtcText(kT0 + start),
                              stop < 0 ? "NULL" : "'" + UtcText(kT0 + stop) + "'", Literal(product),
                              quantity)});
  }
  static std::string Literal(const std::string& text) {
    if (text == "NULL") return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
  }
  std::vector<orsel2_tag> Tags(const Names& names, const char* node = "Batches") const {
    std::vector<orsel2_tag> tags;
    for (const std::string& name : names) tags.push_back(source_->Tag(node, name));
    return tags;
  }
  Row ReadBatch(const std::vector<orsel2_tag>& tags, const char* batch, std::int32_t time = kT0) {
    orsel2_vector values = nullptr;
    EXPECT_EQ(
        orsel2_connectionReadBatchDataEx(source_->connection(), tags.data(),
                                         static_cast<uint32_t>(tags.size()), batch, time, &values),
        ORSEL2_OK);
    if (values == nullptr) return {};
    const VectorPtr owned(values);
    return Elements(values);
  }
  orsel2_result WriteBatch(const std::vector<orsel2_tag>& tags, const char* batch, const Row& row) {
    const VectorPtr values = MakeVector(row);
    return orsel2_connectionWriteBatchDataEx(source_->connection(), tags.data(),
                                             static_cast<uint32_t>(tags.size()), batch, kT0,
                                             values.get());
  }
  // The entries of GetActiveBatches, their NUL separators shown as "|".
  Names ActiveBatches(std::int32_t from, std::int32_t to, const char* node = "Batches") {
    orsel2_vector batches = nullptr;
    EXPECT_EQ(orsel2_nodeGetActiveBatches(source_->Node(node), from, to, &batches), ORSEL2_OK);
    if (batches == nullptr) return {};
    const VectorPtr owned(batches);
    Names entries;
    for (const Value& value : Elements(batches)) {
      std::string entry = std::get<std::string>(value);
      for (char& c : entry) c = c == '\0' ? '|' : c;
      entries.push_back(entry);
    }
    return entries;
  }
  std::pair<std::uint32_t, std::uint32_t> BatchTimes(const char* batch) {
    std::uint32_t start = 0, stop = 0;
    EXPECT_EQ(orsel2_nodeGetBatchTimes(source_->Node("Batches"), batch, kT0, &start, &stop),
              ORSEL2_OK);
    return {start, stop};
  }
  std::string Table() const { return db_->Table("Batches"); }
  std::unique_ptr<DataSource> source_;
};
DALVEX_ON_EVERY_DATABASE(BatchNodeTest);

TEST_P(BatchNodeTest, EveryColumnIsATagAndAUnitColumnBecomesOneTagPerUnit) {
  Insert("B1", "R1", 0, 100, "Paint");
  Insert("B2", "R2", 0, 100, "Paint");
  Insert("B3", "NULL", 0, 100, "Paint");
  Insert("B4", "", 0, 100, "Paint");
  Insert("B5", "R1", 200, 300, "Glue");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  EXPECT_EQ(source_->TagNames("Batches"),
            (Names{"BatchID", "Unit", "StartTime", "StopTime", "Product", "Quantity"}));

  source_->Set("BatchIDUnitField", "Unit");
  source_->ClearLog();
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  // Units in byte order, in the place of the unit column; NULL and empty units give none.
  EXPECT_EQ(source_->TagNames("Batches"), (Names{"BatchID", "BatchID_Unit_R1", "BatchID_Unit_R2",
                                                 "StartTime", "StopTime", "Product", "Quantity"}));
  EXPECT_EQ(source_->Messages("Found "), Names{"5 tags, 2 synthetic batch tags."});
  EXPECT_EQ(source_->Messages("Executing query: SELECT DISTINCT"),
            Names{db_->Requote(fmt::format(R"( "Unit" FROM {};)", Table()))});

  // The unit column is found whatever the letter case (SQLite and MariaDB read names that way
  // too).
  if (db_->is_postgres()) return;
  source_->Set("BatchIDUnitField", "UNIT");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  EXPECT_EQ(source_->TagNames("Batches").at(1), "BatchID_Unit_R1");
}

TEST_P(BatchNodeTest, DefinitionsGiveOneNodePerFilterValueAndCheckTheirColumns) {
  source_->AddDefinition("BatchNode", {{"ViewName", "Batches"},
                                       {"BatchIDColumn", "BatchID"},
                                       {"StartTimeColumn", "StartTime"},
                                       {"StopTimeColumn", "StopTime"},
                                       {"FilterColumn", "Unit"},
                                       {"FilterValues", "R1||R2"}});
  // A filter value without its column, and a definition without columns, are refused.
  source_->AddDefinition("BatchNode", {{"ViewName", "Broken"}, {"FilterValues", "X"}});
  source_->AddDefinition("BatchNode", {{"ViewName", "Broken2"},
                                       {"BatchIDColumn", "BatchID"},
                                       {"StartTimeColumn", "StartTime"},
                                       {"StopTimeColumn", "StopTime"},
                                       {"FilterValues", "X"}});
  source_->Set("BatchTable", "");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  // The empty piece gives the unit-mode node named after the view.
  EXPECT_EQ(source_->NodeNames(), (Names{"Batches_R1", "Batches", "Batches_R2"}));
  EXPECT_EQ(source_->Messages("Exception caught: "),
            (Names{"BatchIDColumn must be set.", "BatchIDColumn must be set.",
                   "FilterColumn must be set when using FilterValue.",
                   "FilterColumn must be set when using FilterValue."}));
  // Filtered nodes keep the unit column as a tag and only see their unit's batches.
  EXPECT_EQ(source_->TagNames("Batches_R1").size(), 6u);
  Insert("B1", "R1", 0, 100, "Paint");
  Insert("B2", "R2", 50, 150, "Glue");
  EXPECT_EQ(ActiveBatches(kT0, kT0 + 200, "Batches_R2"),
            Names{"B2|" + std::to_string(kT0 + 50) + "|" + std::to_string(kT0 + 150)});
}

TEST_P(BatchNodeTest, CurrentValuesComeFromTheLatestRunningBatchAsText) {
  Insert("Old", "R1", 0, 50, "Done");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  const std::vector<orsel2_tag> tags = Tags({"Product", "Quantity"});
  // No batch runs: nothing.
  EXPECT_EQ(source_->ReadCurrent(tags), (Row{kNull, kNull}));
  // A running batch with a NULL value gives an empty text; numbers come as text too.
  Insert("Run1", "R1", 100, -1, "NULL", "12.5");
  EXPECT_EQ(source_->ReadCurrent(tags), (Row{S(""), S("12.5")}));
  // Of two running batches, the later start.
  Insert("Run2", "R2", 200, -1, "Glue", "3.5");
  EXPECT_EQ(source_->ReadCurrent(tags), (Row{S("Glue"), S("3.5")}));
}

struct WalkCase {
  const char* what;
  std::vector<std::tuple<const char*, int, int>> batches;  // id (= Product), start, stop
  int start, step;
  std::uint32_t count;
  std::vector<Value> expected;
};

TEST_P(BatchNodeTest, HistoricalValuesFollowTheBatchThatHoldsAtEachTimePoint) {
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  const std::vector<orsel2_tag> tags = Tags({"Product"});
  const WalkCase cases[] = {
      {"one batch", {{"A", 1015, 1035}}, 1000, 10, 5, {kNull, kNull, S("A"), S("A"), kNull}},
      {"a running last batch",
       {{"A", 1015, -1}},
       1000,
       10,
       5,
       {kNull, kNull, S("A"), S("A"), S("A")}},
      // Three short batches between two time points: the walk does not fall behind.
      {"short batches",
       {{"A", 1001, 1002}, {"B", 1003, 1004}, {"C", 1005, 1015}, {"D", 1016, 1030}},
       1000,
       10,
       3,
       {kNull, S("C"), S("D")}},
      // A batch left running ends where the next one starts; the stop is excluded.
      {"a batch left running",
       {{"A", 1000, -1}, {"B", 1020, 1030}},
       1000,
       10,
       5,
       {S("A"), S("A"), S("B"), kNull, kNull}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    db_->Execute({R"(DELETE FROM "Batches")"});
    for (const auto& [id, start, stop] : c.batches)
      Insert(id, "R1", start - 1000, stop < 0 ? -1 : stop - 1000, id);
    std::vector<Row> rows = source_->ReadHistory(tags, kT0 + c.start - 1000, c.step, c.count);
    std::vector<Value> column;
    for (const Row& row : rows) column.push_back(row.at(0));
    EXPECT_EQ(column, c.expected);
  }
}

TEST_P(BatchNodeTest, ActiveBatchesAndBatchTimes) {
  Insert("B6", "R1", 1000, 2000, "Paint");
  Insert("B7", "R2", 5000, -1, "Glue");
  Insert("Later", "R1", 9000, 9500, "Paint");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  Names active = ActiveBatches(kT0 + 1500, kT0 + 6000);
  std::sort(active.begin(), active.end());
  EXPECT_EQ(active, (Names{fmt::format("B6|{}|{}", kT0 + 1000, kT0 + 2000),
                           fmt::format("B7|{}|-1", kT0 + 5000)}));
  EXPECT_EQ(ActiveBatches(kT0 + 2001, kT0 + 4999), Names{});

  EXPECT_EQ(BatchTimes("B6"), (std::pair<std::uint32_t, std::uint32_t>{kT0 + 1000, kT0 + 2000}));
  EXPECT_EQ(BatchTimes("B7"), (std::pair<std::uint32_t, std::uint32_t>{kT0 + 5000, kUnknown}));
  EXPECT_EQ(BatchTimes("Nope"), (std::pair<std::uint32_t, std::uint32_t>{kUnknown, kUnknown}));
}

TEST_P(BatchNodeTest, BatchWritesAreReadBackWhateverTheNameHolds) {
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  const std::vector<orsel2_tag> tags = Tags({"Product", "Quantity", "Unit"});
  const char* names[] = {"B100", "O'Brien's batch", "C:\\dir\\", "--;"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    source_->ClearLog();
    ASSERT_EQ(WriteBatch(tags, name, {S("it's"), F(2.5f), kNull}), ORSEL2_OK);
    // The row has no start: the read asks for the batch by name alone.
    EXPECT_EQ(ReadBatch(tags, name), (Row{S("it's"), F(2.5f), kNull}));
  }
  source_->ClearLog();
  ASSERT_EQ(WriteBatch(tags, "B101", {S("text"), F(2.5f), kNull}), ORSEL2_OK);
  EXPECT_EQ(
      source_->Messages("Executing query: "),
      Names{db_->Requote(fmt::format(R"(INSERT INTO {} ("BatchID", "Product", "Quantity", "Unit"))"
                                     R"( VALUES ('B101', 'text', 2.5, NULL))",
                                     Table()))});
  // Without a batch tag nothing is sent.
  source_->ClearLog();
  EXPECT_EQ(WriteBatch({}, "B102", {}), ORSEL2_INVALID_ARGUMENT);
  const std::vector<orsel2_tag> none = {source_->Tag("Batches", "BatchID")};
  EXPECT_EQ(WriteBatch(none, "B102", {S("B102")}), ORSEL2_OK);
  EXPECT_EQ(source_->Messages("Executing query: "), Names{});
}

TEST_P(BatchNodeTest, BatchReadsOfUnitTagsGiveTheBatchOfTheirUnit) {
  // The same batch name on both units, at different times.
  Insert("B1", "R1", 0, 100, "Paint", "1");
  Insert("B1", "R2", 200, 300, "Glue", "2");
  source_->Set("BatchIDUnitField", "Unit");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  const std::vector<orsel2_tag> tags =
      Tags({"Product", "BatchID_Unit_R1", "BatchID_Unit_R2", "Quantity"});
  // The batch active at the reference time.
  EXPECT_EQ(ReadBatch(tags, "B1", kT0 + 50), (Row{S("Paint"), S("B1"), kNull, F(1)}));
  EXPECT_EQ(ReadBatch(tags, "B1", kT0 + 250), (Row{S("Glue"), kNull, S("B1"), F(2)}));
  // Writing skips the unit tags.
  source_->ClearLog();
  ASSERT_EQ(WriteBatch(tags, "B9", {S("Oil"), S("x"), S("y"), F(3)}), ORSEL2_OK);
  EXPECT_EQ(source_->Messages("Executing query: "),
            Names{db_->Requote(fmt::format(R"(INSERT INTO {} ("BatchID", "Product", "Quantity"))"
                                           R"( VALUES ('B9', 'Oil', 3))",
                                           Table()))});
}

}  // namespace
}  // namespace dalvex::testing
