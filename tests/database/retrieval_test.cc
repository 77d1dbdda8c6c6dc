// Vector and matrix retrieval: first rows into vectors, time series onto sample times.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/orsel_error.h"
#include "connection/column_per_tag_placement.h"
#include "database/database_error.h"
#include "database/value_retrieval.h"
#include "database_test_support.h"

namespace dalvex {
namespace {

// A numeric column arrives as a float element, so expected numbers are narrowed the same way:
// F(2.9) compares as 2.9f.
OrselValue F(double value) { return static_cast<float>(value); }
OrselValue S(const char* text) { return std::string(text); }
// An empty element: it is what a NULL column gives, and what stays where no tag writes.
const OrselValue kNull{};

constexpr std::int64_t kT0 = 1709251200;  // 2024-03-01 00:00:00 UTC

// Formats epoch seconds as a quoted UTC literal ready for SQL, so kT0 gives '2024-03-01 00:00:00';
// gmtime_r keeps the result independent of TZ.
std::string Time(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "'%Y-%m-%d %H:%M:%S'", &utc);
  return text;
}

class RetrievalTest : public testing::EveryDatabaseTest {
 protected:
  void SetUp() override {
    EveryDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Execute({fmt::format("CREATE TABLE h (ts {}, a DOUBLE PRECISION, b VARCHAR(20))",
                              db_->timestamp_type())});
    spec_.session = &db_->session();
    // Rows at or before kT0 come newest first, so the first one holds the values in force at
    // sample 0.
    spec_.initial_statement =
        "SELECT ts, a, b FROM h WHERE ts <= " + Time(kT0) + " ORDER BY ts DESC";
    spec_.main_statement = "SELECT ts, a, b FROM h WHERE ts > " + Time(kT0) + " ORDER BY ts";
  }
  // a and b are SQL fragments, so callers quote text themselves or pass NULL.
  void Insert(std::int64_t seconds, const std::string& a, const std::string& b) {
    db_->Execute({fmt::format("INSERT INTO h VALUES ({}, {}, {})", Time(seconds), a, b)});
  }
  // Sample times kT0, kT0 + step, ... over `rows` rows; tags a and b at positions 1 and 0.
  ValueMatrix Read(std::size_t rows, std::int64_t step = 60) {
    // Cleared first so that a second Read in the same test starts fresh; Read(3) gives kT0, kT0 +
    // 60 and kT0 + 120.
    spec_.sample_times.clear();
    for (std::size_t i = 0; i < rows; ++i) spec_.sample_times.push_back(kT0 + step * i);
    // Three elements for two tags: with ts as the one leading column, a goes to element 1 and b to
    // element 0, and element 2 receives no tag.
    ValueMatrix matrix = MakeValueMatrix(rows, 3);
    ColumnPerTagPlacement placement(logger_, ColumnPerTagPlacement::RowsOf(matrix), tags_,
                                    leading_columns_, true);
    RetrieveMatData(logger_, spec_, placement, true, "Test::Read");
    return matrix;
  }
  // The first row of the main statement into `vector`.
  void ReadFirstRow(orsel2_vector_object& vector) {
    ColumnPerTagPlacement placement(logger_, ColumnPerTagPlacement::RowsOf(vector), tags_,
                                    leading_columns_, true);
    RetrieveVecData(logger_, spec_, placement, "Test");
  }
  static std::vector<OrselValue> Row(const ValueMatrix& matrix, std::size_t r) {
    return matrix[r]->elements;
  }

  testing::ScopedEnv tz_{"TZ", "UTC"};
  testing::RecordingLogger logger_;
  QuerySpec spec_;
  std::uint16_t leading_columns_ = 1;
  TagRefList tags_{{nullptr, 1}, {nullptr, 0}};
};
DALVEX_ON_EVERY_DATABASE(RetrievalTest);

TEST_P(RetrievalTest, HoldsLastValuesAndTakesTheLastRowOfEachInterval) {
  Insert(kT0 - 30, "1", "'initial'");
  Insert(kT0 + 10, "2", "'x'");
  Insert(kT0 + 20, "3", "NULL");      // the last row up to sample 1 wins, NULL included
  Insert(kT0 + 120, "4", "'exact'");  // exactly on sample 2
  Insert(kT0 + 121, "5", "'next'");   // one second later: sample 3
  // Samples 4 and 5 receive no row and hold sample 3's values.
  Insert(kT0 + 310, "6", "'late'");  // after the last sample: never read
  // Sample 1, at kT0 + 60, takes the row at kT0 + 20 over the one at kT0 + 10, and that row's NULL
  // b empties element 0 instead of keeping 'initial'. Sample 3, at kT0 + 180, takes the row at kT0
  // + 121.
  const ValueMatrix m = Read(6);
  EXPECT_EQ(Row(m, 0), (std::vector<OrselValue>{S("initial"), F(1), kNull}));
  EXPECT_EQ(Row(m, 1), (std::vector<OrselValue>{kNull, F(3), kNull}));
  EXPECT_EQ(Row(m, 2), (std::vector<OrselValue>{S("exact"), F(4), kNull}));
  EXPECT_EQ(Row(m, 3), (std::vector<OrselValue>{S("next"), F(5), kNull}));
  EXPECT_EQ(Row(m, 4), Row(m, 3));
  EXPECT_EQ(Row(m, 5), Row(m, 3));
  const auto entries = logger_.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].message, "RetrieveVecData: Executing query: " + spec_.initial_statement);
  EXPECT_EQ(entries[1].message, "RetrieveMatData: Executing query: " + spec_.main_statement);
  EXPECT_EQ(entries[2].message, "RetrieveMatData: Query succeeded. 1 rows read from database.");
  // The rows up to and with the first one past the last sample, where the walk stops.
  EXPECT_EQ(entries[3].message, "RetrieveMatData: 5 rows fetched in all.");
  // Every entry carries the context passed to RetrieveMatData, even the one written under
  // RetrieveVecData.
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.context, "Test::Read");
    EXPECT_EQ(entry.level, kLogDebug);
  }
}

TEST_P(RetrievalTest, RowsWithoutAUsableTimeAreSkipped) {
  // Ordered by a, the rows with a NULL time, a time before 1970 and a time of exactly 0 seconds
  // come after the kept row, and none of them may overwrite it.
  spec_.main_statement = "SELECT ts, a, b FROM h ORDER BY a";
  Insert(kT0 + 10, "1", "'kept'");
  db_->Execute({"INSERT INTO h VALUES (NULL, 2, 'null time')",
                "INSERT INTO h VALUES ('1969-07-20 20:17:00', 3, 'before 1970')",
                "INSERT INTO h VALUES ('1970-01-01 00:00:00', 4, 'at 1970')"});
  const ValueMatrix m = Read(3);
  // Sample 1, at kT0 + 60, takes the row at kT0 + 10, and sample 2 holds it.
  EXPECT_EQ(Row(m, 1), (std::vector<OrselValue>{S("kept"), F(1), kNull}));
  EXPECT_EQ(Row(m, 2), Row(m, 1));
}

TEST_P(RetrievalTest, EmptyMainResultCopiesRowZeroEverywhere) {
  // A row at exactly kT0 is found by the initial statement (ts <= kT0) but not by the main one (ts
  // > kT0).
  Insert(kT0, "8", "'only'");
  const ValueMatrix m = Read(4);
  for (std::size_t r = 0; r < 4; ++r)
    EXPECT_EQ(Row(m, r), (std::vector<OrselValue>{S("only"), F(8), kNull})) << r;
  EXPECT_EQ(logger_.Count("RetrieveMatData: Query succeeded. 0 rows read from database."), 1);
}

TEST_P(RetrievalTest, OneRowRunsOnlyTheInitialStatement) {
  Insert(kT0, "8", "'only'");
  // Invalid SQL proves that with a single sample the main statement never runs.
  spec_.main_statement = "not even SQL";
  const ValueMatrix m = Read(1);
  EXPECT_EQ(Row(m, 0), (std::vector<OrselValue>{S("only"), F(8), kNull}));
}

TEST_P(RetrievalTest, TooFewColumnsRaiseEvenWithoutRows) {
  // Three columns are expected, one leading column plus two tags; with the table still empty, this
  // shows that the count is checked before any row is read.
  spec_.main_statement = "SELECT ts, a FROM h ORDER BY ts";
  try {
    Read(3);
    FAIL() << "no error";
  } catch (const orsel_error& error) {
    EXPECT_STREQ(error.what(),
                 "RetrieveMatData: Too few columns fetched (2) compared to numbers of columns "
                 "expected (3).");
  }
  // Both statements have one column, whichever of them the vector read runs.
  spec_.main_statement = spec_.initial_statement = "SELECT ts FROM h";
  orsel2_vector_object vector{std::vector<OrselValue>(3)};
  try {
    ReadFirstRow(vector);
    FAIL() << "no error";
  } catch (const orsel_error& error) {
    EXPECT_STREQ(error.what(),
                 "RetrieveVecData: Too few columns fetched (1) compared to numbers of columns "
                 "expected (3).");
  }
}

TEST_P(RetrievalTest, StatementWithoutRowsAndFailingStatements) {
  // A statement that returns no result set raises orsel_error, while a query on an unknown table
  // raises DatabaseError.
  spec_.main_statement = "DELETE FROM h";
  orsel2_vector_object vector{std::vector<OrselValue>(3)};
  EXPECT_THROW(ReadFirstRow(vector), orsel_error);
  spec_.main_statement = "SELECT nothing FROM nowhere";
  EXPECT_THROW(ReadFirstRow(vector), DatabaseError);
}

TEST_P(RetrievalTest, VectorTakesTheFirstRowAndAnEmptyResultChangesNothing) {
  orsel2_vector_object vector{{S("kept"), kNull, F(9)}};
  ReadFirstRow(vector);
  // An empty result writes nothing, so all three elements keep their values.
  EXPECT_EQ(vector.elements, (std::vector<OrselValue>{S("kept"), kNull, F(9)}));
  Insert(kT0 + 10, "1", "'first'");
  Insert(kT0 + 20, "2", "'second'");
  ReadFirstRow(vector);
  // Element 2 keeps 9 because no tag maps to it, and the first row in time order wins.
  EXPECT_EQ(vector.elements, (std::vector<OrselValue>{S("first"), F(1), F(9)}));
}

// A time column of text, also read as tag 0 with no leading columns: the time read must leave
// the field whole for the tag. Bound (VARCHAR, on PostgreSQL) and unbound (TEXT) alike.
TEST_P(RetrievalTest, TextTimeColumnIsAlsoATag) {
  for (const char* type : {"VARCHAR(30)", "TEXT"}) {
    SCOPED_TRACE(type);
    // The table is dropped first so that the second type starts from an empty ht.
    db_->Execute(
        {"DROP TABLE IF EXISTS ht", fmt::format("CREATE TABLE ht (ts {}, a INTEGER)", type),
         "INSERT INTO ht VALUES ('2024-02-29 23:59:00', 0)",
         "INSERT INTO ht VALUES ('2024-03-01 00:00:10', 1)",
         "INSERT INTO ht VALUES ('garbage', 2)",  // no time: skipped
         "INSERT INTO ht VALUES ('2024-03-01T00:01:30.5', 3)", "INSERT INTO ht VALUES (NULL, 4)",
         "INSERT INTO ht VALUES (' 2024-03-01 00:02:30', 5)"});
    leading_columns_ = 0;
    spec_.initial_statement = "SELECT ts, a FROM ht WHERE a = 0";
    spec_.main_statement = "SELECT ts, a FROM ht WHERE a > 0 ORDER BY a";
    // With no leading columns, column 0 (ts) goes to element 0 and column 1 (a) to element 1.
    tags_ = {{nullptr, 0}, {nullptr, 1}};
    // The samples run from kT0 to kT0 + 240. Sample 1 takes the row at 00:00:10, sample 2 the one
    // at 00:01:30.5 and sample 3 the one at 00:02:30. Each text stays as written, with its T or
    // leading blank.
    const ValueMatrix m = Read(5);
    EXPECT_EQ(Row(m, 0), (std::vector<OrselValue>{S("2024-02-29 23:59:00"), F(0), kNull}));
    EXPECT_EQ(Row(m, 1), (std::vector<OrselValue>{S("2024-03-01 00:00:10"), F(1), kNull}));
    EXPECT_EQ(Row(m, 2), (std::vector<OrselValue>{S("2024-03-01T00:01:30.5"), F(3), kNull}));
    EXPECT_EQ(Row(m, 3), (std::vector<OrselValue>{S(" 2024-03-01 00:02:30"), F(5), kNull}));
    EXPECT_EQ(Row(m, 4), Row(m, 3));
  }
}

// Long reads come in blocks of rows; values must not shift at block edges.
TEST_P(RetrievalTest, ManyRowsAcrossFetchBlocks) {
  // Each v from 1 to 2500 is stored at kT0 + 10 v, with b holding v as text.
  const int kRows = 2500;
  db_->Execute({"CREATE TABLE n (v INTEGER)"});
  std::string values;
  for (int i = 1; i <= kRows; ++i) values += fmt::format("{}({})", i == 1 ? "" : ",", i);
  db_->Execute({"INSERT INTO n VALUES " + values});
  // Each dialect's way of turning epoch seconds into a UTC timestamp without a zone.
  const std::string time =
      db_->is_postgres()  ? fmt::format("to_timestamp({} + v * 10) AT TIME ZONE 'UTC'", kT0)
      : db_->is_mariadb() ? fmt::format("'1970-01-01' + INTERVAL ({} + v * 10) SECOND", kT0)
                          : fmt::format("datetime({} + v * 10, 'unixepoch')", kT0);
  const char* text =
      db_->is_mariadb() ? "CHAR(10)" : "VARCHAR(10)";  // MariaDB's CAST has no VARCHAR
  db_->Execute({fmt::format("INSERT INTO h SELECT {}, v, CAST(v AS {}) FROM n", time, text)});
  // Samples every 35 s: sample r holds the row of the last multiple of 10 s up to 35 r.
  const std::size_t kSamples = 700;
  // 700 samples at 35 s steps reach kT0 + 24465; sample 3, at 105 s, takes v = 10, whose time is
  // 100 s.
  const ValueMatrix m = Read(kSamples, 35);
  // The check starts at 1 because the earliest row is at kT0 + 10, so the initial statement finds
  // nothing for sample 0.
  for (std::size_t r = 1; r < kSamples; ++r) {
    const int v = static_cast<int>(35 * r / 10);
    ASSERT_EQ(Row(m, r), (std::vector<OrselValue>{S(std::to_string(v).c_str()), F(v), kNull})) << r;
  }
}

}  // namespace
}  // namespace dalvex
