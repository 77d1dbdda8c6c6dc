// Batch-node reads with "CombineStatements" 1: one statement for all the ordinary tags of a read
// and one for its unit tags, giving the host the same values as the statements per tag.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string_view>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

// A batch table "Batches" of two units with texts, numbers and NULLs, a batch that stops where
// another starts, and three running batches, the two latest on one unit:
//   B0 R2  -50..   Old    0.5  1    (left running)
//   B1 R1  0..100  Paint  1.5  3
//   B2 R2  50..150 NULL   2    NULL
//   B3 R1  150..   Glue   NULL 7    (running)
//   B4 R1  300..   NULL   4.25 8    (running, the latest start)
//   B5 R2  400..450 Oil   5    9    (stopped, started after the running batches)
class CombinedBatchReadsTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Execute(
        {fmt::format(R"(CREATE TABLE "Batches" ("BatchID" VARCHAR(40), "Unit" VARCHAR(10),)"
                     R"( "StartTime" {0}, "StopTime" {0}, "Product" VARCHAR(40),)"
                     R"( "Quantity" FLOAT, "Count" INTEGER))",
                     db_->timestamp_type())});
    const struct {
      const char *id, *unit;
      int start, stop;  // stop < 0: running
      const char *product, *quantity, *count;
    } batches[] = {
        {"B0", "R2", -50, -1, "'Old'", "0.5", "1"}, {"B1", "R1", 0, 100, "'Paint'", "1.5", "3"},
        {"B2", "R2", 50, 150, "NULL", "2", "NULL"}, {"B3", "R1", 150, -1, "'Glue'", "NULL", "7"},
        {"B4", "R1", 300, -1, "NULL", "4.25", "8"}, {"B5", "R2", 400, 450, "'Oil'", "5", "9"},
    };
    for (const auto& b : batches) {
      db_->Execute({fmt::format(
          R"(INSERT INTO "Batches" VALUES ('{}', '{}', '{}', {}, {}, {}, {}))", b.id, b.unit,
          UtcText(kT0 + b.start), b.stop < 0 ? "NULL" : "'" + UtcText(kT0 + b.stop) + "'",
          b.product, b.quantity, b.count)});
    }
  }

  // The data source of one case, with CombineStatements as given.
  std::unique_ptr<DataSource> Open(std::string_view mode, const char* use_local_time,
                                   const char* combine) {
    auto source = std::make_unique<DataSource>(*db_);
    source->Set("UseLocalTime", use_local_time);
    source->Set("CombineStatements", combine);
    if (mode == "filtered") {
      // R9 has no batch at all.
      source->AddDefinition("BatchNode", {{"ViewName", "Batches"},
                                          {"BatchIDColumn", "BatchID"},
                                          {"StartTimeColumn", "StartTime"},
                                          {"StopTimeColumn", "StopTime"},
                                          {"FilterColumn", "Unit"},
                                          {"FilterValues", "R1|R9"}});
    } else {
      source->Set("BatchTable", "Batches");
      source->Set("BatchIDField", "BatchID");
      source->Set("StartTimeField", "StartTime");
      source->Set("StopTimeField", "StopTime");
      if (mode == "unit") source->Set("BatchIDUnitField", "Unit");
    }
    EXPECT_EQ(source->Open(), ORSEL2_OK);
    return source;
  }

  // Every tag of every node, then the first two again, so that one call reads several nodes
  // and a tag at two positions.
  static std::vector<orsel2_tag> AllTags(const DataSource& source) {
    std::vector<orsel2_tag> tags;
    for (const std::string& node : source.NodeNames())
      for (const std::string& tag : source.TagNames(node)) tags.push_back(source.Tag(node, tag));
    if (tags.size() >= 2) tags.insert(tags.end(), {tags[1], tags[0]});
    return tags;
  }

  // The tags' values in one read, by name, for the cases that name a value.
  static Value At(const DataSource& source, const Row& row, std::string_view node,
                  std::string_view tag) {
    std::size_t i = 0;
    for (const std::string& n : source.NodeNames()) {
      for (const std::string& t : source.TagNames(n)) {
        if (n == node && t == tag) return row.at(i);
        ++i;
      }
    }
    ADD_FAILURE() << "no tag " << node << "/" << tag;
    return kNull;
  }

  int Statements(const DataSource& source) const {
    return static_cast<int>(source.Messages("Executing query: ").size());
  }
};
DALVEX_ON_EVERY_DATABASE(CombinedBatchReadsTest);

TEST_P(CombinedBatchReadsTest, OneStatementPerKindOfTagAndTheSameValuesAsPerTag) {
  const struct {
    const char* mode;
    const char* use_local_time;
    const char* zone;
    int statements;  // per read with the setting on: one per node and kind of tag
  } cases[] = {
      {"plain", "0", "UTC", 1},    {"plain", "1", "America/St_Johns", 1},
      {"unit", "0", "UTC", 2},     {"unit", "1", "Asia/Kathmandu", 2},
      {"filtered", "0", "UTC", 2},
  };
  // Windows: every batch (the running ones to the end), before any batch, inside the running
  // batches with steps that fall on starts and stops, and a single time point.
  const struct {
    int start, step;
    std::uint32_t count;
  } windows[] = {{-60, 10, 60}, {-1000, 100, 5}, {140, 5, 70}, {300, 0, 1}, {-10, 110, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}, UseLocalTime {} in {}", c.mode, c.use_local_time, c.zone));
    const ScopedEnv zone("TZ", c.zone);
    const std::unique_ptr<DataSource> per_tag = Open(c.mode, c.use_local_time, "0");
    const std::unique_ptr<DataSource> combined = Open(c.mode, c.use_local_time, "1");
    const std::vector<orsel2_tag> per_tag_tags = AllTags(*per_tag);
    const std::vector<orsel2_tag> combined_tags = AllTags(*combined);
    ASSERT_EQ(combined_tags.size(), per_tag_tags.size());

    combined->ClearLog();
    const Row current = combined->ReadCurrent(combined_tags);
    EXPECT_EQ(Statements(*combined), c.statements);
    EXPECT_EQ(Describe(current), Describe(per_tag->ReadCurrent(per_tag_tags)));
    for (const auto& w : windows) {
      SCOPED_TRACE(fmt::format("from {} by {} x {}", w.start, w.step, w.count));
      combined->ClearLog();
      const std::vector<Row> history =
          combined->ReadHistory(combined_tags, kT0 + w.start, w.step, w.count);
      EXPECT_EQ(Statements(*combined), c.statements);
      const std::vector<Row> expected =
          per_tag->ReadHistory(per_tag_tags, kT0 + w.start, w.step, w.count);
      ASSERT_EQ(history.size(), expected.size());
      for (std::size_t i = 0; i < history.size(); ++i)
        EXPECT_EQ(Describe(history[i]), Describe(expected[i])) << "time point " << i;
    }

    // The values that matter, so that the two cannot agree on nothing: the running batch with
    // the latest start (B4, whose Product is NULL), per unit its own running batch, and for a
    // filter value without batches nothing at all.
    const std::string_view mode = c.mode;
    if (mode == "plain" || mode == "unit") {
      EXPECT_EQ(At(*combined, current, "Batches", "BatchID"), S("B4"));
      EXPECT_EQ(At(*combined, current, "Batches", "Product"), S(""));
      EXPECT_EQ(At(*combined, current, "Batches", "Count"), S("8"));
    }
    if (mode == "unit") {
      EXPECT_EQ(At(*combined, current, "Batches", "BatchID_Unit_R1"), S("B4"));
      EXPECT_EQ(At(*combined, current, "Batches", "BatchID_Unit_R2"), S("B0"));
    }
    if (mode == "filtered") {
      EXPECT_EQ(At(*combined, current, "Batches_R1", "BatchID"), S("B4"));
      EXPECT_EQ(At(*combined, current, "Batches_R9", "Product"), kNull);
    }
  }
}

}  // namespace
}  // namespace dalvex::testing
