// The tagged value that reading one field of a result set yields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dalvex {

// The kinds of a database value. The numbers are the ones the log entries print.
enum class DbKind : std::int32_t {
  kNull = 0,
  kBool = 1,
  kUChar = 2,   // 8-bit unsigned integer
  kShort = 3,   // 16-bit signed integer
  kLong = 4,    // 32-bit signed integer
  kSingle = 5,  // 32-bit float
  kDouble = 6,  // 64-bit float
  kDate = 7,    // timestamp
  kString = 8,  // UTF-16 text
  kBinary = 9,
  kAString = 10,  // 8-bit text in the driver's code page
  kWString = 11,  // UTF-16 text
  kBigInt = 12,   // 64-bit signed integer; reaches a host as a float like the other numbers
  kUnrecognised = 13,
};

// The fields of an ODBC timestamp; fraction is in nanoseconds.
struct DbTimestamp {
  std::int16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint32_t fraction = 0;
};

// One field of the current row. Only the member that `kind` names is meaningful.
struct DbValue {
  DbKind kind = DbKind::kNull;
  // For kDate, kString, kAString and kWString: the driver had a value that it could not
  // deliver in this kind, so there is no content.
  bool missing = false;
  std::int64_t integer = 0;          // kBool (0 or 1), kUChar, kShort, kLong, kBigInt
  double real = 0;                   // kSingle (exactly a float) and kDouble
  DbTimestamp timestamp;             // kDate
  std::u16string wide;               // kString, kWString
  std::string narrow;                // kAString
  std::vector<unsigned char> bytes;  // kBinary
  std::int16_t sql_type = 0;         // the column's SQL type, for kUnrecognised
};

}  // namespace dalvex
