// Which kind of database value each SQL column type becomes, and how it is fetched.
#pragma once

#include <sql.h>

#include "database/db_value.h"

namespace dalvex::odbc {

// The C type a column is fetched in.
enum class FetchForm {
  kInteger,     // SQL_C_SBIGINT: a whole SQLite INTEGER can be 64 bits whatever it is declared
  kReal,        // SQL_C_DOUBLE, also for REAL (the SQLite driver overruns SQL_C_FLOAT arrays)
  kNarrowText,  // SQL_C_CHAR
  kWideText,    // SQL_C_WCHAR: UTF-16, so the driver's code page never matters
  kTimestamp,   // SQL_C_TYPE_TIMESTAMP
  kBinary,      // SQL_C_BINARY
  kNone,        // a type nobody expected: only its NULL-ness is read
};

struct TypeMapping {
  DbKind kind;
  FetchForm form;
};

// The default kind of a column of `sql_type` (as SQLDescribeColW reports it).
TypeMapping MapSqlType(SQLSMALLINT sql_type);

// An integer fetched for a column of kind `declared`, in that kind when it fits and as a
// kBigInt when it does not (a SQLite column holds whatever it is given).
DbKind IntegerKind(DbKind declared, std::int64_t value);

}  // namespace dalvex::odbc
