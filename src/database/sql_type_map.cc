/*
 * Maps the SQL type code a driver reports for a column to the kind of value it becomes and the C
 * form it is fetched in, through one constant table. IntegerKind then narrows an integer already
 * fetched as 64 bits: the declared kind is kept only when the value fits it, so a row wider than
 * its column's declaration still reports its value whole.
 */
#include "database/sql_type_map.h"

#include <sqlext.h>

#include <limits>

namespace dalvex::odbc {
namespace {

struct Entry {
  SQLSMALLINT sql_type;
  TypeMapping mapping;
};

// The one table from SQL types to kinds. DECIMAL and NUMERIC stay exact as narrow text;
// BIGINT gets a kind of its own so that no value of it is ever dropped.
constexpr Entry kTypeTable[] = {
    {SQL_BIT, {DbKind::kBool, FetchForm::kInteger}},
    {SQL_TINYINT, {DbKind::kUChar, FetchForm::kInteger}},
    {SQL_SMALLINT, {DbKind::kShort, FetchForm::kInteger}},
    {SQL_INTEGER, {DbKind::kLong, FetchForm::kInteger}},
    {SQL_BIGINT, {DbKind::kBigInt, FetchForm::kInteger}},
    {SQL_REAL, {DbKind::kSingle, FetchForm::kReal}},
    {SQL_FLOAT, {DbKind::kDouble, FetchForm::kReal}},
    {SQL_DOUBLE, {DbKind::kDouble, FetchForm::kReal}},
    {SQL_DECIMAL, {DbKind::kAString, FetchForm::kNarrowText}},
    {SQL_NUMERIC, {DbKind::kAString, FetchForm::kNarrowText}},
    {SQL_CHAR, {DbKind::kWString, FetchForm::kWideText}},
    {SQL_VARCHAR, {DbKind::kWString, FetchForm::kWideText}},
    {SQL_LONGVARCHAR, {DbKind::kWString, FetchForm::kWideText}},
    {SQL_WCHAR, {DbKind::kWString, FetchForm::kWideText}},
    {SQL_WVARCHAR, {DbKind::kWString, FetchForm::kWideText}},
    {SQL_WLONGVARCHAR, {DbKind::kWString, FetchForm::kWideText}},
    {SQL_TYPE_DATE, {DbKind::kDate, FetchForm::kTimestamp}},
    {SQL_TYPE_TIME, {DbKind::kDate, FetchForm::kTimestamp}},
    {SQL_TYPE_TIMESTAMP, {DbKind::kDate, FetchForm::kTimestamp}},
    // The ODBC 2 codes, which some drivers still report.
    {SQL_DATE, {DbKind::kDate, FetchForm::kTimestamp}},
    {SQL_TIME, {DbKind::kDate, FetchForm::kTimestamp}},
    {SQL_TIMESTAMP, {DbKind::kDate, FetchForm::kTimestamp}},
    {SQL_BINARY, {DbKind::kBinary, FetchForm::kBinary}},
    {SQL_VARBINARY, {DbKind::kBinary, FetchForm::kBinary}},
    {SQL_LONGVARBINARY, {DbKind::kBinary, FetchForm::kBinary}},
};

}  // namespace

TypeMapping MapSqlType(SQLSMALLINT sql_type) {
  // A linear search in which the first entry with the code wins.
  for (const Entry& entry : kTypeTable) {
    if (entry.sql_type == sql_type) return entry.mapping;
  }
  // A code not in the table still gives the caller a usable pair rather than an error.
  return {DbKind::kUnrecognised, FetchForm::kNone};
}

DbKind IntegerKind(DbKind declared, std::int64_t value) {
  switch (declared) {
    case DbKind::kBool:
      // Only 0 and 1 stay kBool; a 2 or a -1 in a BIT column becomes kBigInt.
      return value == 0 || value == 1 ? DbKind::kBool : DbKind::kBigInt;
    case DbKind::kUChar:
      // The range of an unsigned byte: 255 stays kUChar, while 256 or -1 becomes kBigInt.
      return value >= 0 && value <= 255 ? DbKind::kUChar : DbKind::kBigInt;
    case DbKind::kShort:
      // For example, 40000 in a SMALLINT column exceeds 32767 and becomes kBigInt.
      return value >= std::numeric_limits<std::int16_t>::min() &&
                     value <= std::numeric_limits<std::int16_t>::max()
                 ? DbKind::kShort
                 : DbKind::kBigInt;
    case DbKind::kLong:
      // For example, 3000000000 exceeds 2147483647 and becomes kBigInt.
      return value >= std::numeric_limits<std::int32_t>::min() &&
                     value <= std::numeric_limits<std::int32_t>::max()
                 ? DbKind::kLong
                 : DbKind::kBigInt;
    default:
      // kBigInt itself, and any non-integer kind passed in, ends here as kBigInt whatever the
      // value.
      return DbKind::kBigInt;
  }
}

}  // namespace dalvex::odbc
