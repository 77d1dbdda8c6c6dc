// Every kind of database value, from a real column type of each driver to a host element.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "database/value_retrieval.h"
#include "database_test_support.h"

namespace dalvex {
namespace {

// One column of the test table: its declared SQL type and the literal inserted into it (nullptr
// stands for kLongText), the kind the result set must report, the element expected after
// conversion, and the tail of the single Error message it must log (nullptr when none).
struct ConversionCase {
  const char* type;
  const char* literal;
  DbKind kind;
  OrselValue element;
  const char* logged = nullptr;  // the end of the one Error entry the value leaves
};

// Numeric elements are expected as float, so F(9007199254740993.0) is the float nearest that
// number, not the exact integer; the expected side goes through the same narrowing as the
// converted side.
OrselValue F(double value) { return static_cast<float>(value); }
OrselValue S(const char* text) { return std::string(text); }
// A default OrselValue is the expected element for each NULL field and for each type that only
// logs an error.
const OrselValue kNull{};

// Quoted into the INSERT wherever a case's literal is nullptr.
const std::string kLongText(3000, 'x');

// The order of each list matters: case i becomes column c{i}, vector element i and the index in
// its log message.
std::vector<ConversionCase> SqliteCases() {
  return {
      {"BIT", "1", DbKind::kBool, F(1)},
      {"BIT", "0", DbKind::kBool, F(0)},
      {"TINYINT", "200", DbKind::kUChar, F(200)},
      {"SMALLINT", "-5", DbKind::kShort, F(-5)},
      {"INTEGER", "123456", DbKind::kLong, F(123456)},
      // SQLite keeps 64 bits in any INTEGER column; the value must not wrap around.
      {"INTEGER", "5000000000", DbKind::kBigInt, F(5000000000.0)},
      {"BIGINT", "9007199254740993", DbKind::kBigInt, F(9007199254740993.0)},
      {"BIGINT", "-1", DbKind::kBigInt, F(-1)},
      {"DOUBLE", "0.1", DbKind::kDouble, F(0.1)},
      {"REAL", "2.5", DbKind::kDouble, F(2.5)},  // the SQLite driver reports REAL as DOUBLE
      {"DECIMAL(10,3)", "'12.5'", DbKind::kWString, S("12.5")},  // reported as VARCHAR
      {"VARCHAR(10)", "'h\xc3\xa9llo'", DbKind::kWString, S("h\xc3\xa9llo")},
      // A declared size that SQLite does not keep, and a character outside the BMP. The SQLite
      // driver garbles characters from U+0800 on in statement text, so char() makes them.
      {"VARCHAR(3)", "char(8364) || ' and ' || char(119070)", DbKind::kWString,
       S("\xe2\x82\xac and \xf0\x9d\x84\x9e")},
      {"TEXT", nullptr, DbKind::kWString, std::string(kLongText)},
      {"TIMESTAMP", "'2024-03-01 06:00:00.250'", DbKind::kDate, S("2024-03-01 06:00:00")},
      {"DATE", "'2024-03-01'", DbKind::kDate, S("2024-03-01 00:00:00")},
      {"TIMESTAMP", "'1969-07-20 20:17:00'", DbKind::kDate, S("1969-07-20 20:17:00")},
      {"BLOB", "x'0102'", DbKind::kBinary, kNull, "binary type is not supported"},
  };
}

std::vector<ConversionCase> PostgresCases() {
  return {
      {"smallint", "-5", DbKind::kShort, F(-5)},
      {"integer", "123456", DbKind::kLong, F(123456)},
      {"bigint", "9007199254740993", DbKind::kBigInt, F(9007199254740993.0)},
      {"real", "0.1", DbKind::kSingle, F(0.1)},
      {"double precision", "0.1", DbKind::kDouble, F(0.1)},
      {"numeric(10,3)", "12.5", DbKind::kAString, S("12.500")},
      // Longer than the size the driver reports for an unconstrained NUMERIC.
      {"numeric", "123456789012345678901234567890.123456789", DbKind::kAString,
       S("123456789012345678901234567890.123456789")},
      {"varchar(20)", "'h\xc3\xa9llo'", DbKind::kWString, S("h\xc3\xa9llo")},
      {"varchar(3)", "'\xf0\x9d\x84\x9e\xf0\x9d\x84\x9e\xf0\x9d\x84\x9e'", DbKind::kWString,
       S("\xf0\x9d\x84\x9e\xf0\x9d\x84\x9e\xf0\x9d\x84\x9e")},
      {"char(5)", "'ab'", DbKind::kWString, S("ab   ")},
      {"text", nullptr, DbKind::kWString, std::string(kLongText)},
      {"boolean", "true", DbKind::kWString, S("1")},  // psqlODBC sends booleans as text
      {"timestamp", "'2024-03-01 06:00:00.250'", DbKind::kDate, S("2024-03-01 06:00:00")},
      {"date", "'2024-03-01'", DbKind::kDate, S("2024-03-01 00:00:00")},
      {"timestamp", "'1969-07-20 20:17:00'", DbKind::kDate, S("1969-07-20 20:17:00")},
      {"bytea", "'\\x0102'", DbKind::kBinary, kNull, "binary type is not supported"},
      {"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", DbKind::kUnrecognised, kNull,
       "did not recognize the type: -11"},
  };
}

std::vector<ConversionCase> MariaDbCases() {
  return {
      {"BIT(1)", "b'1'", DbKind::kBool, F(1)},
      {"BOOLEAN", "true", DbKind::kUChar, F(1)},  // TINYINT(1)
      {"TINYINT", "-5", DbKind::kBigInt, F(-5)},  // signed, unlike ODBC's TINYINT
      {"TINYINT UNSIGNED", "200", DbKind::kUChar, F(200)},
      {"SMALLINT", "-5", DbKind::kShort, F(-5)},
      {"MEDIUMINT", "-8388608", DbKind::kLong, F(-8388608)},
      {"INT", "123456", DbKind::kLong, F(123456)},
      {"INT UNSIGNED", "4000000000", DbKind::kBigInt, F(4000000000.0)},
      {"BIGINT", "9007199254740993", DbKind::kBigInt, F(9007199254740993.0)},
      {"BIGINT UNSIGNED", "9223372036854775807", DbKind::kBigInt, F(9223372036854775807.0)},
      {"YEAR", "2024", DbKind::kShort, F(2024)},
      {"FLOAT", "0.1", DbKind::kSingle, F(0.1)},
      {"DOUBLE", "0.1", DbKind::kDouble, F(0.1)},
      {"DECIMAL(10,3)", "12.5", DbKind::kAString, S("12.500")},
      {"DECIMAL(65,30)", "12345678901234567890123456789012345.123456789", DbKind::kAString,
       S("12345678901234567890123456789012345.123456789000000000000000000000")},
      {"VARCHAR(20)", "'h\xc3\xa9llo'", DbKind::kWString, S("h\xc3\xa9llo")},
      {"VARCHAR(3)", "'\xf0\x9d\x84\x9e\xf0\x9d\x84\x9e\xf0\x9d\x84\x9e'", DbKind::kWString,
       S("\xf0\x9d\x84\x9e\xf0\x9d\x84\x9e\xf0\x9d\x84\x9e")},
      {"CHAR(5)", "'ab'", DbKind::kWString, S("ab")},  // MariaDB drops the padding
      {"TEXT", nullptr, DbKind::kWString, std::string(kLongText)},
      {"LONGTEXT", "'four gigabytes at most'", DbKind::kWString, S("four gigabytes at most")},
      {"ENUM('on','off')", "'off'", DbKind::kWString, S("off")},
      {"JSON", "'{\"a\": 1}'", DbKind::kWString, S("{\"a\": 1}")},
      {"DATETIME", "'2024-03-01 06:00:00'", DbKind::kDate, S("2024-03-01 06:00:00")},
      {"DATETIME(3)", "'2024-03-01 06:00:00.250'", DbKind::kDate, S("2024-03-01 06:00:00")},
      {"DATE", "'2024-03-01'", DbKind::kDate, S("2024-03-01 00:00:00")},
      {"DATETIME", "'1969-07-20 20:17:00'", DbKind::kDate, S("1969-07-20 20:17:00")},
      {"TIMESTAMP NULL", "'2024-03-01 06:00:00'", DbKind::kDate, S("2024-03-01 06:00:00")},
      {"BLOB", "x'0102'", DbKind::kBinary, kNull, "binary type is not supported"},
      {"VARBINARY(4)", "x'0102'", DbKind::kBinary, kNull, "binary type is not supported"},
  };
}

class ValueConversionTest : public testing::EveryDatabaseTest {
 protected:
  // Fixes TZ to UTC for each test of this fixture, so that reading a timestamp does not depend on
  // the machine's zone.
  testing::ScopedEnv tz_{"TZ", "UTC"};
};
DALVEX_ON_EVERY_DATABASE(ValueConversionTest);

TEST_P(ValueConversionTest, EveryKindInBothFetchModes) {
  const std::vector<ConversionCase> cases = db_->is_postgres()  ? PostgresCases()
                                            : db_->is_mariadb() ? MariaDbCases()
                                                                : SqliteCases();
  // Column k orders the two rows: row 1 holds the literals, row 2 holds NULLs. With two BIT cases
  // the statements become "CREATE TABLE conv (k INTEGER, c0 BIT, c1 BIT)", "INSERT INTO conv
  // VALUES (1, 1, 0)" and "SELECT c0, c1 FROM conv"; k is not selected, so field index i is c{i}.
  std::string columns = "k INTEGER";
  std::string values = "1";
  std::string nulls = "2";
  std::string select = "SELECT ";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    columns += fmt::format(", c{} {}", i, cases[i].type);
    // A nullptr literal becomes the quoted 3000-character text.
    values += fmt::format(", {}", cases[i].literal ? cases[i].literal : "'" + kLongText + "'");
    nulls += ", NULL";
    select += fmt::format("{}c{}", i == 0 ? "" : ", ", i);
  }
  db_->Execute({fmt::format("CREATE TABLE conv ({})", columns),
                fmt::format("INSERT INTO conv VALUES ({})", values),
                fmt::format("INSERT INTO conv VALUES ({})", nulls)});
  select += " FROM conv ORDER BY k";

  // Both fetch modes must report the same kinds and give the same elements and log entries.
  for (const FetchMode mode : {FetchMode::kFieldByField, FetchMode::kBoundColumns}) {
    SCOPED_TRACE(mode == FetchMode::kBoundColumns ? "bound columns" : "field by field");
    testing::RecordingLogger logger;
    ResultSet result(db_->session());
    ASSERT_TRUE(result.Open(select, mode));
    // Every element starts as "old", so each check proves the conversion overwrote it, including
    // with a null.
    orsel2_vector_object vector{std::vector<OrselValue>(cases.size(), S("old"))};
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto column = static_cast<std::uint16_t>(i);
      EXPECT_EQ(result.Value(column).kind, cases[i].kind) << cases[i].type;
      // The final argument is true here; the timestamp test below shows that true keeps the stored
      // wall time rather than shifting it to the local zone.
      UpdateVectorFromField(logger, result, column, vector, i, true);
      EXPECT_EQ(vector.elements[i], cases[i].element) << cases[i].type;
    }
    // For SQLite the BLOB case sits at index 17, so its expected entry is "Write value from field
    // index 17 to vector index 17, binary type is not supported"; both indexes are i because the
    // test passes the same number for each.
    std::vector<std::string> expected_log;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (cases[i].logged) {
        expected_log.push_back(fmt::format("Write value from field index {} to vector index {}, {}",
                                           i, i, cases[i].logged));
      }
    }
    std::vector<std::string> logged;
    // Each entry, not only the expected ones, must be at Error level and carry that context.
    for (const auto& entry : logger.entries()) {
      logged.push_back(entry.message);
      EXPECT_EQ(entry.level, kLogError);
      EXPECT_EQ(entry.context, "OrselODBCUtl::UpdateVectorFromField");
    }
    EXPECT_EQ(logged, expected_log);

    // NULL of every type: a null element and no log entry.
    result.MoveNext();
    ASSERT_FALSE(result.IsEOF());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      UpdateVectorFromField(logger, result, static_cast<std::uint16_t>(i), vector, i, true);
      EXPECT_EQ(vector.elements[i], kNull) << cases[i].type;
    }
    // The logger is shared with the first row, so an unchanged count means the NULLs logged
    // nothing.
    EXPECT_EQ(logger.entries().size(), expected_log.size());
    result.MoveNext();
    // The table holds just two rows.
    EXPECT_TRUE(result.IsEOF());
  }
}

TEST_P(ValueConversionTest, TimestampIsReadAsLocalTimeOrUtcAndWrittenInLocalTime) {
  // One hour east of UTC all year.
  testing::ScopedEnv east("TZ", "Etc/GMT-1");
  // The column type comes from db_->timestamp_type(), so each driver gets its own timestamp type.
  db_->Execute({fmt::format("CREATE TABLE ts (t {})", db_->timestamp_type()),
                "INSERT INTO ts VALUES ('2024-03-01 06:00:00.250')"});
  testing::RecordingLogger logger;
  ResultSet result(db_->session());
  result.Open("SELECT t FROM ts");
  orsel2_vector_object vector{std::vector<OrselValue>(2)};
  // Under TZ Etc/GMT-1, true keeps the stored 06:00, while false, on the next line, yields 07:00,
  // one hour later; in both cases the .250 fraction is dropped.
  UpdateVectorFromField(logger, result, 0, vector, 0, true);
  UpdateVectorFromField(logger, result, 0, vector, 1, false);
  EXPECT_EQ(vector.elements[0], S("2024-03-01 06:00:00"));
  EXPECT_EQ(vector.elements[1], S("2024-03-01 07:00:00"));
}

}  // namespace
}  // namespace dalvex
