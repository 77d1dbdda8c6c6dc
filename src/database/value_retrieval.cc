// The retrievals of OrselODBCUtl: rows of a query into the host's vectors.
#include <fmt/format.h>

#include <ctime>
#include <string>

#include "database/field_readers.h"
#include "database/orsel_odbc_utl.h"
#include "database/time_format.h"
#include "interface/orsel_error.h"
#include "platform/clock.h"
#include "platform/utf16.h"

namespace dalvex {
namespace {

constexpr std::string_view kUpdateContext = "OrselODBCUtl::UpdateVectorFromField";

// FormatLocalTime leaves times before 1970 empty; a value read from a database is still a
// date then, so those are formatted here.
std::string FormatDateTime(std::int64_t seconds) {
  if (seconds >= 0) return FormatLocalTime(seconds, kDateTimePattern);
  const std::optional<std::tm> local = platform::ToLocalTime(seconds);
  if (!local) return {};
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, kDateTimePattern, &*local));
}

void LogField(ILogger& logger, std::uint16_t column, std::uint64_t element, std::string_view what) {
  logger.Log(
      kLogError,
      fmt::format("Write value from field index {} to vector index {}, {}", column, element, what),
      kUpdateContext, "");
}

// Opens `statement` and checks that it has the columns that `tags` and the leading columns
// need. `operation` names the retrieval in the messages.
void OpenChecked(ResultSet& result, std::string_view operation, std::string_view statement,
                 std::size_t expected, FetchMode mode) {
  if (!result.Open(statement, mode)) {
    throw orsel_error(fmt::format("{}: Could not execute query {}", operation, statement));
  }
  if (result.ColumnCount() < expected) {
    throw orsel_error(fmt::format(
        "{}: Too few columns fetched ({}) compared to numbers of columns expected ({}).", operation,
        result.ColumnCount(), expected));
  }
}

void CopyElements(const orsel2_vector_object& from, orsel2_vector_object& to,
                  const std::vector<std::size_t>& positions) {
  for (const std::size_t position : positions) to.elements[position] = from.elements[position];
}

}  // namespace

void OrselODBCUtl::UpdateVectorFromField(ILogger& logger, ResultSet& result, std::uint16_t column,
                                         orsel2_vector_object& vector, std::uint64_t element,
                                         bool use_local_time) {
  if (element >= vector.elements.size()) {
    throw orsel_error(fmt::format("UpdateVectorFromField: vector index {} is out of range ({}).",
                                  element, vector.elements.size()));
  }
  OrselValue& target = vector.elements[element];
  float number;
  switch (result.BoundNumber(column, number)) {
    case ResultSet::NumberField::kNumber:
      target = number;
      return;
    case ResultSet::NumberField::kNull:
      target = std::monostate{};
      return;
    case ResultSet::NumberField::kOther:
      break;
  }
  const DbValue& value = result.Value(column);
  switch (value.kind) {
    case DbKind::kNull:
      target = std::monostate{};
      return;
    case DbKind::kBool:
    case DbKind::kUChar:
    case DbKind::kShort:
    case DbKind::kLong:
    case DbKind::kBigInt:
      if (value.missing) break;
      target = static_cast<float>(value.integer);
      return;
    case DbKind::kSingle:
    case DbKind::kDouble:
      if (value.missing) break;
      target = static_cast<float>(value.real);
      return;
    case DbKind::kDate: {
      if (value.missing) break;
      const std::optional<std::int64_t> seconds =
          result.time_converter().ToSeconds(value.timestamp, use_local_time);
      std::string text = seconds ? FormatDateTime(*seconds) : std::string();
      if (text.empty()) break;
      target = std::move(text);
      return;
    }
    case DbKind::kString:
    case DbKind::kWString:
      if (value.missing) break;
      target = platform::ToUtf8(value.wide);
      return;
    case DbKind::kAString:
      if (value.missing) break;
      target = std::string(value.narrow.c_str());  // up to the first NUL
      return;
    case DbKind::kBinary:
      LogField(logger, column, element, "binary type is not supported");
      target = std::monostate{};
      return;
    case DbKind::kUnrecognised:
      // The SQL type names what was not recognised better than a kind number could.
      LogField(logger, column, element,
               fmt::format("did not recognize the type: {}", value.sql_type));
      target = std::monostate{};
      return;
  }
  // A value the driver had but could not deliver in its kind.
  switch (value.kind) {
    case DbKind::kDate:
      LogField(logger, column, element, "could not decode date");
      break;
    case DbKind::kString:
      LogField(logger, column, element, "could not decode string");
      break;
    case DbKind::kAString:
      LogField(logger, column, element, "could not decode astring");
      break;
    case DbKind::kWString:
      LogField(logger, column, element, "could not decode wstring");
      break;
    default:
      LogField(logger, column, element, "could not decode number");
      break;
  }
  target = std::monostate{};
}

void OrselODBCUtl::RetrieveVecData(ILogger& logger, const QuerySpec& query,
                                   orsel2_vector_object& vector, const TagRefList& tags,
                                   bool use_local_time, std::string_view context) {
  logger.Log(kLogDebug, fmt::format("RetrieveVecData: Executing query: {}", query.main_statement),
             context, "");
  ResultSet result(*query.session);
  OpenChecked(result, "RetrieveVecData", query.main_statement, tags.size() + query.leading_columns,
              FetchMode::kFieldByField);
  if (!result.IsEOF()) {
    for (std::size_t k = 0; k < tags.size(); ++k) {
      UpdateVectorFromField(logger, result, static_cast<std::uint16_t>(query.leading_columns + k),
                            vector, tags[k].position, use_local_time);
    }
  }
  result.Close();
}

void OrselODBCUtl::RetrieveMatData(ILogger& logger, const QuerySpec& query, ValueMatrix& matrix,
                                   const TagRefList& tags, bool use_local_time,
                                   std::string_view context) {
  const std::size_t n = matrix.size();
  if (n == 0 || query.sample_times.size() < n) {
    throw orsel_error(
        fmt::format("RetrieveMatData: {} result rows need as many sample times; there are {}.", n,
                    query.sample_times.size()));
  }
  std::vector<std::size_t> positions;
  positions.reserve(tags.size());
  for (const TagRef& tag : tags) {
    for (const auto& row : matrix) {
      if (tag.position >= row->elements.size()) {
        throw orsel_error(fmt::format("RetrieveMatData: vector index {} is out of range ({}).",
                                      tag.position, row->elements.size()));
      }
    }
    positions.push_back(static_cast<std::size_t>(tag.position));
  }

  QuerySpec initial;
  initial.session = query.session;
  initial.main_statement = query.initial_statement;
  initial.leading_columns = query.leading_columns;
  RetrieveVecData(logger, initial, *matrix[0], tags, use_local_time, context);
  if (n < 2) return;
  CopyElements(*matrix[0], *matrix[1], positions);

  logger.Log(kLogDebug, fmt::format("RetrieveMatData: Executing query: {}", query.main_statement),
             context, "");
  ResultSet result(*query.session);
  OpenChecked(result, "RetrieveMatData", query.main_statement, tags.size() + query.leading_columns,
              FetchMode::kBoundColumns);
  logger.Log(kLogDebug,
             fmt::format("RetrieveMatData: Query succeeded. {} rows read from database.",
                         result.RowsFetched()),
             context, "");

  // Bound numbers are read straight from their block buffers, as UpdateVectorFromField would
  // read them: this loop touches every field of a long read.
  std::vector<std::optional<ResultSet::NumberColumn>> numbers;
  numbers.reserve(tags.size());
  for (std::size_t k = 0; k < tags.size(); ++k) {
    numbers.push_back(
        result.BoundNumberColumn(static_cast<std::uint16_t>(query.leading_columns + k)));
  }

  std::size_t r = 1;
  for (; !result.IsEOF(); result.MoveNext()) {
    const std::int64_t t = ReadFieldTime(result, 0, use_local_time);
    if (t <= 0) continue;
    while (t > query.sample_times[r]) {
      if (++r == n) {
        result.Close();
        return;
      }
      CopyElements(*matrix[r - 1], *matrix[r], positions);
    }
    orsel2_vector_object& row = *matrix[r];
    const std::size_t block_row = result.BlockRow();
    for (std::size_t k = 0; k < tags.size(); ++k) {
      if (numbers[k]) {
        OrselValue& target = row.elements[positions[k]];
        float number;
        if (numbers[k]->Read(block_row, number) == ResultSet::NumberField::kNumber) {
          target = number;
        } else {
          target = std::monostate{};
        }
        continue;
      }
      UpdateVectorFromField(logger, result, static_cast<std::uint16_t>(query.leading_columns + k),
                            row, tags[k].position, use_local_time);
    }
  }
  for (std::size_t later = r + 1; later < n; ++later) {
    CopyElements(*matrix[later - 1], *matrix[later], positions);
  }
  result.Close();
}

}  // namespace dalvex
