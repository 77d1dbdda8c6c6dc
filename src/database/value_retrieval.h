// The retrievals: the rows of a query handed to a placement, and the conversion of one field
// into a value of the host.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/values.h"
#include "database/result_set.h"
#include "database/retrieval_query.h"
#include "database/row_walker.h"
#include "logging/ilogger.h"

namespace dalvex {

// Runs the main statement and places its first row at sample 0; an empty result places
// nothing. Raises orsel_error when the statement gives no result or fewer columns than the
// placement needs; driver failures raise DatabaseError. Every entry is logged with `context`.
void RetrieveVecData(ILogger& logger, const QuerySpec& query, RowPlacement& placement,
                     std::string_view context);

// Sample 0 from the initial statement (as RetrieveVecData); samples 1 on from the main
// statement, whose column 0 holds each row's time, walked over query.sample_times by
// WalkRows. Needs at least one sample time.
void RetrieveMatData(ILogger& logger, const QuerySpec& query, RowPlacement& placement,
                     bool use_local_time, std::string_view context);

// Converts one field of the current row into element `element` of `vector`: numbers to
// floats, texts and timestamps to UTF-8 texts (timestamps read as local time when
// `use_local_time` is set, else as UTC, and written in local time), NULL to null. A value
// that cannot be converted becomes null and leaves an Error entry.
void UpdateVectorFromField(ILogger& logger, ResultSet& result, std::uint16_t column,
                           orsel2_vector_object& vector, std::uint64_t element,
                           bool use_local_time);

}  // namespace dalvex
