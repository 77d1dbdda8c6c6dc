#include "database/field_readers.h"

#include <gtest/gtest.h>

#include <limits>

#include "database_test_support.h"

namespace dalvex {
namespace {

class FieldReadersTest : public testing::BothDatabasesTest {
 protected:
  void SetUp() override {
    BothDatabasesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Execute(
        {"CREATE TABLE f (k INTEGER, txt VARCHAR(20), i INTEGER, d DOUBLE PRECISION, "
         "t TIMESTAMP)",
         "INSERT INTO f VALUES (1, ' 42abc', 7, 2.9, '2024-03-01 06:00:00')",
         "INSERT INTO f VALUES (2, '-1.5e2x', -3, -2.9, NULL)",
         "INSERT INTO f VALUES (3, 'abc', NULL, 1e12, '1969-12-31 23:00:00')",
         "INSERT INTO f VALUES (4, NULL, NULL, NULL, NULL)"});
    result_.emplace(db_->session());
    ASSERT_TRUE(result_->Open("SELECT txt, i, d, t FROM f ORDER BY k"));
  }
  testing::ScopedEnv tz_{"TZ", "UTC"};
  std::optional<ResultSet> result_;
};
DALVEX_ON_BOTH_DATABASES(FieldReadersTest);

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
    EXPECT_EQ(ReadFieldInt(*result_, 2), row.double_int);
    EXPECT_EQ(ReadFieldTime(*result_, 3, true), row.time);
    result_->MoveNext();
  }
  EXPECT_TRUE(result_->IsEOF());
  EXPECT_EQ(result_->RowsFetched(), 4u);
}

TEST_P(FieldReadersTest, TextAndTimeAsTheDriverGivesThem) {
  EXPECT_EQ(ReadFieldText(*result_, 1), "7");
  EXPECT_EQ(ReadFieldText(*result_, 0), " 42abc");
  result_->MoveNext();
  result_->MoveNext();
  result_->MoveNext();
  EXPECT_EQ(ReadFieldText(*result_, 1), "");
  // A text that holds a time, read as a timestamp by the driver. (psqlODBC gives any text
  // today's date instead.)
  if (db_->is_postgres()) return;
  db_->Execute(
      {"CREATE TABLE tt (v VARCHAR(30))", "INSERT INTO tt VALUES ('2024-03-01 06:00:00')"});
  ResultSet text_time(db_->session());
  text_time.Open("SELECT v FROM tt");
  EXPECT_EQ(ReadFieldTime(text_time, 0, false), 1709272800);
}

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
