/*
 * Checks how the field readers turn text, integer, real, NULL and date-time fields into floats,
 * ints, text and seconds, on each database that the test support provides. The fixture fills table
 * f with four rows and opens one ResultSet over it, ordered by k, which the tests step through
 * with MoveNext. Shown renders a DbValue by its kind, so that Value can be compared before and
 * after a time read in both fetch modes. The last test needs no database and checks TextToFloat
 * alone.
 */
#include "database/field_readers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "database_test_support.h"
#include "platform/utf16.h"

namespace dalvex {
namespace {

class FieldReadersTest : public testing::EveryDatabaseTest {
 protected:
  void SetUp() override {
    EveryDatabaseTest::SetUp();
    // When the base SetUp skipped the test or failed fatally, the table is not created, and
    // googletest then runs no test body.
    if (IsSkipped() || HasFatalFailure()) return;
    // The rows cover text with a leading blank and trailing letters, text with an exponent, text
    // holding no number, a time before 1970 and a row of NULLs.
    db_->Execute(
        {fmt::format("CREATE TABLE f (k INTEGER, txt VARCHAR(20), i INTEGER, d DOUBLE PRECISION, "
                     "t {})",
                     db_->timestamp_type()),
         "INSERT INTO f VALUES (1, ' 42abc', 7, 2.9, '2024-03-01 06:00:00')",
         "INSERT INTO f VALUES (2, '-1.5e2x', -3, -2.9, NULL)",
         "INSERT INTO f VALUES (3, 'abc', NULL, 1e12, '1969-12-31 23:00:00')",
         "INSERT INTO f VALUES (4, NULL, NULL, NULL, NULL)"});
    // The ResultSet is held in an optional because it is built on the session, which db_ gives
    // only after the base SetUp has run.
    result_.emplace(db_->session());
    // The tests use column indices 0 txt, 1 i, 2 d and 3 t, and the rows come in k order, 1 to 4.
    ASSERT_TRUE(result_->Open("SELECT txt, i, d, t FROM f ORDER BY k"));
  }
  testing::ScopedEnv tz_{"TZ", "UTC"};
  std::optional<ResultSet> result_;
};
DALVEX_ON_EVERY_DATABASE(FieldReadersTest);

TEST_P(FieldReadersTest, ReadEachRowInEveryForm) {
  struct Row {
    float text_float;
    std::int32_t text_int;
    std::int32_t int_int;
    float int_float;
    std::int32_t double_int;
    std::int64_t time;
    std::string int_text;
  };
  // In row 2, '-1.5e2x' reads as -150 as a float but as -1 as an int. In row 3, 1e12 does not fit
  // an int32 and reads as its maximum, and 23:00 on 1969-12-31 is -3600. A NULL reads as -1
  // through the int reader but as 0 through the float reader.
  const Row rows[] = {
      {42.0f, 42, 7, 7.0f, 2, 1709272800, "7"},
      {-150.0f, -1, -3, -3.0f, -2, -1, "-3"},
      {0.0f, 0, -1, 0.0f, std::numeric_limits<std::int32_t>::max(), -3600, ""},
      {0.0f, -1, -1, 0.0f, -1, -1, ""},
  };
  for (const Row& row : rows) {
    ASSERT_FALSE(result_->IsEOF());
    EXPECT_EQ(ReadFieldFloat(*result_, 0), row.text_float);
    EXPECT_EQ(ReadFieldInt(*result_, 0), row.text_int);
    EXPECT_EQ(ReadFieldInt(*result_, 1), row.int_int);
    EXPECT_EQ(ReadFieldFloat(*result_, 1), row.int_float);
    // Doubles are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(ReadFieldInt(*result_, 2), row.double_int);
    EXPECT_EQ(ReadFieldTime(*result_, 3, true), row.time);
    result_->MoveNext();
  }
  EXPECT_TRUE(result_->IsEOF());
  EXPECT_EQ(result_->RowsFetched(), 4u);
}

TEST_P(FieldReadersTest, TextAsTheDriverGivesIt) {
  EXPECT_EQ(ReadFieldText(*result_, 1), "7");
  // The leading blank comes back as stored; only the numeric readers skip it.
  EXPECT_EQ(ReadFieldText(*result_, 0), " 42abc");
  result_->MoveNext();
  result_->MoveNext();
  result_->MoveNext();
  // After three moves the cursor is on row 4, where a NULL integer reads as empty text.
  EXPECT_EQ(ReadFieldText(*result_, 1), "");
}

// What a value says: its kind and the member that the kind names.
std::string Shown(const DbValue& v) {
  const auto kind = static_cast<int>(v.kind);
  // A missing value is reported before its kind is looked at, whatever that kind is.
  if (v.missing) return fmt::format("kind {}, missing", kind);
  switch (v.kind) {
    case DbKind::kNull:
      return "NULL";
    case DbKind::kSingle:
    case DbKind::kDouble:
      return fmt::format("kind {}, {}", kind, v.real);
    case DbKind::kDate: {
      const DbTimestamp& t = v.timestamp;
      return fmt::format("date {}-{}-{} {}:{}:{}.{}", t.year, t.month, t.day, t.hour, t.minute,
                         t.second, t.fraction);
    }
    case DbKind::kString:
    case DbKind::kWString:
      // Both wide kinds hold their text in wide and are shown as UTF-8, so they compare with the
      // narrow kind's text.
      return fmt::format("kind {}, '{}'", kind, platform::ToUtf8(v.wide));
    case DbKind::kAString:
      return fmt::format("kind {}, '{}'", kind, v.narrow);
    case DbKind::kBinary:
      return fmt::format("{} bytes", v.bytes.size());
    default:
      return fmt::format("kind {}, {}", kind, v.integer);
  }
}

// Only datetime columns and texts that hold a date-time give a time; no other column type
// does, whatever its value. The time is read first and the field is still whole for Value
// afterwards, as RetrieveMatData reads its time column once more when it is also a tag.
TEST_P(FieldReadersTest, TimeOfEveryKindOfColumnInBothFetchModes) {
  struct TimeCase {
    std::string type;
    const char* literal;
    std::int64_t seconds;
  };
  // The date-only cases give midnight, 1709251200, and the fraction .250 is dropped. Surrounding
  // blanks are allowed, but a trailing zone name or a day that does not exist gives -1. Numeric
  // columns give -1 even when their number reads as epoch seconds or as a date.
  const TimeCase cases[] = {
      {db_->timestamp_type(), "'2024-03-01 06:00:00'", 1709272800},
      {"VARCHAR(30)", "'2024-03-01 06:00:00'", 1709272800},
      {"VARCHAR(30)", "'2024-03-01T06:00:00.250'", 1709272800},
      {"CHAR(25)", "'2024-03-01'", 1709251200},  // PostgreSQL pads it with blanks
      {"DATE", "'2024-03-01'", 1709251200},
      {"TEXT", "' 2024-03-01 06:00:00 '", 1709272800},
      {"VARCHAR(30)", "'garbage'", -1},
      {"VARCHAR(30)", "'2024-03-01 06:00:00 UTC'", -1},
      {"TEXT", "'2024-02-30'", -1},
      {"INTEGER", "12345", -1},
      {"DOUBLE PRECISION", "1709272800", -1},
      {"DECIMAL(12,0)", "20240301", -1},
  };
  // Row k = 1 holds each case's literal in column c<i>, and row k = 2 holds NULL in every column,
  // so the select returns n columns over two rows.
  const std::size_t n = std::size(cases);
  std::string columns = "k INTEGER";
  std::string values = "1";
  std::string nulls = "2";
  std::string select = "SELECT ";
  for (std::size_t i = 0; i < n; ++i) {
    columns += fmt::format(", c{} {}", i, cases[i].type);
    values += fmt::format(", {}", cases[i].literal);
    nulls += ", NULL";
    select += fmt::format("{}c{}", i == 0 ? "" : ", ", i);
  }
  select += " FROM tc ORDER BY k";
  db_->Execute({fmt::format("CREATE TABLE tc ({})", columns),
                fmt::format("INSERT INTO tc VALUES ({})", values),
                fmt::format("INSERT INTO tc VALUES ({})", nulls)});

  std::vector<std::string> alone;  // each field as Value gives it without a time read first
  {
    ResultSet result(db_->session());
    ASSERT_TRUE(result.Open(select));
    for (; !result.IsEOF(); result.MoveNext()) {
      for (std::uint16_t c = 0; c < n; ++c) alone.push_back(Shown(result.Value(c)));
    }
  }
  ASSERT_EQ(alone.size(), 2 * n);

  for (const FetchMode mode : {FetchMode::kFieldByField, FetchMode::kBoundColumns}) {
    SCOPED_TRACE(mode == FetchMode::kBoundColumns ? "bound columns" : "field by field");
    ResultSet result(db_->session());
    ASSERT_TRUE(result.Open(select, mode));
    for (std::size_t row = 0; row < 2; ++row, result.MoveNext()) {
      ASSERT_FALSE(result.IsEOF());
      for (std::uint16_t c = 0; c < n; ++c) {
        SCOPED_TRACE(fmt::format("{} {}, row {}", cases[c].type, cases[c].literal, row));
        // Row 0 must give the case's seconds, and row 1, which is all NULL, must give -1 in every
        // column.
        EXPECT_EQ(ReadFieldTime(result, c, false), row == 0 ? cases[c].seconds : -1);
        EXPECT_EQ(Shown(result.Value(c)), alone[row * n + c]);
      }
    }
    EXPECT_TRUE(result.IsEOF());
  }
}

// Parsing stops at the first character that cannot continue a decimal number, so ' 2.5kg' gives
// 2.5. Text that starts with no decimal number, such as '+-5', '.', 'inf' or an empty string,
// reads as 0.
TEST(TextConversionTest, ParsesLikeTheCConversions) {
  EXPECT_EQ(TextToFloat(" 2.5kg"), 2.5f);
  EXPECT_EQ(TextToFloat("1e-400"), 0.0f) << "underflow is zero, not infinity";
  EXPECT_EQ(TextToFloat("-1e400"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(TextToFloat("+-5"), 0.0f);
  EXPECT_EQ(TextToFloat("0x1F"), 0.0f) << "decimal only";
  EXPECT_EQ(TextToFloat("inf"), 0.0f);
  EXPECT_EQ(TextToFloat("+1e3"), 1000.0f);
  EXPECT_EQ(TextToFloat("."), 0.0f);
  EXPECT_EQ(TextToFloat(""), 0.0f);
}

}  // namespace
}  // namespace dalvex
