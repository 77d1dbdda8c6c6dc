// Reading single fields of the current row of a result set as number, integer, text or time.
#pragma once

#include <cstdint>
#include <string>

#include "database/db_value.h"
#include "database/result_set.h"

namespace dalvex {

// Numbers as a float (doubles rounded to the nearest float); booleans as 1 or 0; texts parsed
// as a decimal number (leading white space skipped, parsing stops at the first character that
// does not fit, no number gives 0). Everything else, NULL and missing texts included, gives 0.
float ReadFieldFloat(ResultSet& result, std::uint16_t column);

// Integers as they are, booleans as 1 or 0, floats truncated toward zero, texts parsed as a
// decimal integer (leading white space, optional sign, digits; 0 when there are none).
// Values beyond 32 bits are clamped to the nearest 32-bit integer. NULL, NaN, missing texts
// and every other kind give -1.
std::int32_t ReadFieldInt(ResultSet& result, std::uint16_t column);

// The driver's text of the field in UTF-8; NULL gives "".
std::string ReadFieldText(ResultSet& result, std::uint16_t column);

// The field as ResultSet::Timestamp reads it (a datetime, or a text that holds one), as
// seconds since 1970, taken as local time when `use_local_time` is set and as UTC otherwise;
// -1 for NULL, for a text that holds no date-time, for every other column type and for a time
// the calendar cannot represent. Times before 1970 are negative.
std::int64_t ReadFieldTime(ResultSet& result, std::uint16_t column, bool use_local_time);

// The parsing rules of the readers above, for values already in hand.
float TextToFloat(std::string_view text);
float ValueToFloat(const DbValue& value);
std::int32_t ValueToInt(const DbValue& value);

}  // namespace dalvex
