// Discrete nodes: batch-age tags, tags from the data or a lookup view, and series that grow by
// one element per measurement time.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

// The four batch-age tags every discrete node lists before its data tags, in this order; the reads
// below show the suffixes s, m and h giving the age in seconds, minutes and hours.
const Names kAges = {"$BatchAge(s)", "$BatchAge(m)", "$BatchAge(h)", "$BatchAge(d)"};

// Measurements "Samples" (batch, time, tag, value) and a node "Lab" on them.
class DiscreteNodeTest : public ConnectionTest {
 protected:
  // The node is defined but not opened here. Each test inserts its samples first and then calls
  // Open, because the tag names are read from the data at open time.
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Execute({R"(CREATE TABLE "Samples" ("BatchID" VARCHAR(40), "Time" TIMESTAMP,)"
                  R"( "Tag" VARCHAR(40), "Value" VARCHAR(40)))"});
    source_ = std::make_unique<DataSource>(*db_);
    source_->AddDefinition("DiscreteNode", {{"NodeName", "Lab"},
                                            {"ViewName", "Samples"},
                                            {"BatchIDField", "BatchID"},
                                            {"TimeField", "Time"},
                                            {"TagNameField", "Tag"},
                                            {"ValueField", "Value"}});
  }
  // Inserts one measurement at kT0 + seconds, and a null value becomes SQL NULL. Only the batch
  // name is adjusted for the server; the tag and value are pasted in as they are, so they must
  // hold no quote.
  void Sample(const char* batch, int seconds, const char* tag, const char* value) {
    db_->Execute({fmt::format(R"(INSERT INTO "Samples" VALUES ('{}', '{}', '{}', {}))",
                              Backslashed(batch), UtcText(kT0 + seconds), tag,
                              value == nullptr ? "NULL" : fmt::format("'{}'", value))});
  }
  // `text` for a literal of the test's own session: MariaDB reads a backslash there as an escape.
  std::string Backslashed(std::string text) const {
    // Other servers take the text unchanged.
    if (!db_->is_mariadb()) return text;
    // Doubles every backslash. The search resumes two places on so it skips both the inserted and
    // the original backslash; with one place it would find the original again and never end.
    for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2))
      text.insert(at, 1, '\\');
    return text;
  }
  // Returns one Row per requested tag, in the order of `names`, each holding that tag's series for
  // `batch` with ages counted from `origin`.
  std::vector<Row> Read(const Names& names, const char* batch, std::int32_t origin) {
    std::vector<orsel2_tag> tags;
    for (const std::string& name : names) tags.push_back(source_->Tag("Lab", name));
    // Preset to nullptr so that a slot holding no vector reads as an empty Row.
    std::vector<orsel2_vector> series(tags.size(), nullptr);
    EXPECT_EQ(orsel2_connectionReadDiscreteData(source_->connection(), tags.data(),
                                                static_cast<uint32_t>(tags.size()), batch, origin,
                                                series.data()),
              ORSEL2_OK);
    std::vector<Row> rows;
    for (orsel2_vector vector : series) {
      // Owned before it is read, so each vector is freed even when an expectation fails.
      const VectorPtr owned(vector);
      rows.push_back(vector == nullptr ? Row{} : Elements(vector));
    }
    return rows;
  }
  std::unique_ptr<DataSource> source_;
};
DALVEX_ON_EVERY_DATABASE(DiscreteNodeTest);

// With no samples the node has only the age tags, and the log's "0 tags." shows they are not
// counted. The second Open is needed for the new tag to appear.
TEST_P(DiscreteNodeTest, BatchAgeTagsComeFirstThenEveryTagName) {
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  EXPECT_EQ(source_->TagNames("Lab"), kAges);
  EXPECT_EQ(source_->Messages("Found "), Names{"0 tags."});
  Sample("B1", 0, "pH", "7");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  Names expected = kAges;
  expected.push_back("pH");
  EXPECT_EQ(source_->TagNames("Lab"), expected);
}

// The time points are the batch's distinct measurement times over all its tags: 100, 160, 220, 280
// and 340, giving five elements per row. A time without a row for the tag reads as null, while the
// stored NULL of A at 280 reads as 0. From origin kT0 + 40, the age at 340 is 300 s, or 5 minutes.
// B2's rows are left out.
TEST_P(DiscreteNodeTest, EveryRowGrowsByOneElementPerMeasurementTime) {
  Sample("B1", 100, "A", "1");
  Sample("B1", 100, "B", "2");
  Sample("B1", 160, "A", "3");
  Sample("B1", 220, "C", "9");  // not requested: still a time point
  Sample("B1", 280, "A", nullptr);
  Sample("B1", 340, "B", "12.5");
  Sample("B2", 100, "A", "99");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  EXPECT_EQ(Read({"A", "B", "$BatchAge(m)", "$BatchAge(s)"}, "B1", kT0 + 40),
            (std::vector<Row>{{F(1), F(3), kNull, F(0), kNull},
                              {F(2), kNull, kNull, kNull, F(12.5f)},
                              {F(1), F(2), F(3), F(4), F(5)},
                              {F(60), F(120), F(180), F(240), F(300)}}));
  // An origin after the measurements gives negative ages; a batch without rows, empty rows.
  EXPECT_EQ(Read({"$BatchAge(h)"}, "B2", kT0 + 100 + 7200), (std::vector<Row>{{F(-2)}}));
  // A batch without rows leaves even the age tag empty.
  EXPECT_EQ(Read({"A", "$BatchAge(d)"}, "None", kT0), (std::vector<Row>{{}, {}}));
}

// A stored row named like an age tag is ignored: the age at 100 is 100 s, not 12345.
TEST_P(DiscreteNodeTest, DataRowsNeverOverwriteTheComputedAge) {
  Sample("B1", 100, "$BatchAge(s)", "12345");
  Sample("B1", 100, "A", "1");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  // A quote in the batch name matches no batch and still reads without an error.
  EXPECT_EQ(Read({"$BatchAge(s)", "A"}, "B'1", kT0), (std::vector<Row>{{}, {}}));
  EXPECT_EQ(Read({"$BatchAge(s)", "A"}, "B1", kT0), (std::vector<Row>{{F(100)}, {F(1)}}));
}

// The read writes the batch name the way the server reads its literals: a backslash is an
// escape on MariaDB unless its sql_mode says otherwise.
TEST_P(DiscreteNodeTest, ABackslashInTheBatchNameIsAnOrdinaryCharacter) {
  // In C source "B\\1" is B, a backslash, then 1. The names differ only in their backslashes, so
  // each read must return its own value alone.
  const struct {
    const char* batch;
    const char* value;
  } batches[] = {{"B1", "1"}, {"B\\1", "2"}, {"B", "3"}, {"B\\", "4"}, {"B\\\\", "5"}};
  for (const auto& b : batches) Sample(b.batch, 100, "A", b.value);
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  for (const auto& b : batches) {
    SCOPED_TRACE(b.batch);
    EXPECT_EQ(Read({"A"}, b.batch, kT0), (std::vector<Row>{{F(std::stof(b.value))}}));
  }
}

// Every row of B1 lands on one time point. For A, the rows 'morning' and 'noon' sort by text, so
// the last one, noon's 2, is kept.
TEST_P(DiscreteNodeTest, ATimeColumnThatHoldsNoTimeFoldsEveryRowIntoOnePoint) {
  db_->Execute({R"(CREATE TABLE "Texts" ("BatchID" VARCHAR(40), "Time" VARCHAR(40),)"
                R"( "Tag" VARCHAR(40), "Value" VARCHAR(40)))",
                R"(INSERT INTO "Texts" VALUES ('B1', 'morning', 'A', '1'))",
                R"(INSERT INTO "Texts" VALUES ('B1', 'noon', 'A', '2'))",
                R"(INSERT INTO "Texts" VALUES ('B1', 'night', 'B', '3'))"});
  // Without a NodeName the node takes the view's name, "Texts".
  source_->AddDefinition("DiscreteNode", {{"ViewName", "Texts"},
                                          {"BatchIDField", "BatchID"},
                                          {"TimeField", "Time"},
                                          {"TagNameField", "Tag"},
                                          {"ValueField", "Value"}});
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  // Named by its view; ordered by the time text, the last row of A is "noon".
  std::vector<orsel2_tag> tags = {source_->Tag("Texts", "A"), source_->Tag("Texts", "B")};
  std::vector<orsel2_vector> series(2, nullptr);
  ASSERT_EQ(orsel2_connectionReadDiscreteData(source_->connection(), tags.data(), 2, "B1", kT0,
                                              series.data()),
            ORSEL2_OK);
  const VectorPtr a(series[0]), b(series[1]);
  EXPECT_EQ(Elements(series[0]), Row{F(2)});
  EXPECT_EQ(Elements(series[1]), Row{F(3)});
}

}  // namespace
}  // namespace dalvex::testing
