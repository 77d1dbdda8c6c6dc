/*
 * Runs retrieval statements and turns single fields into host values. RetrieveVecData opens a
 * statement field by field and hands its first row to the placement as sample 0. RetrieveMatData
 * does the same with the initial statement, then opens the main statement with bound columns and
 * lets WalkRows spread its rows over samples 1 onward. UpdateVectorFromField first asks
 * BoundNumber for a float or NULL, and otherwise reads the field's DbValue; a value it cannot
 * deliver becomes null and leaves an Error entry.
 */
#include "database/value_retrieval.h"

#include <fmt/format.h>

#include <ctime>
#include <string>

#include "common/orsel_error.h"
#include "database/field_readers.h"
#include "database/time_format.h"
#include "logging/kept_log_texts.h"
#include "platform/clock.h"
#include "platform/utf16.h"

namespace dalvex {
namespace {

constexpr std::string_view kUpdateContext = kept_log_texts::kValueConversionContext;
constexpr std::string_view kFirstRow = kept_log_texts::kFirstRowOperation;

// FormatLocalTime leaves times before 1970 empty; a value read from a database is still a
// date then, so those are formatted here.
std::string FormatDateTime(std::int64_t seconds) {
  if (seconds >= 0) return FormatLocalTime(seconds, kDateTimePattern);
  // Only negative times reach this point. If the platform cannot break one down, or if strftime's
  // text does not fit 64 bytes (strftime then returns 0), the result is empty, and the caller
  // reports that as an undecodable date.
  const std::optional<std::tm> local = platform::ToLocalTime(seconds);
  if (!local) return {};
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, kDateTimePattern, &*local));
}

void LogField(ILogger& logger, std::uint16_t column, std::uint64_t element, std::string_view what) {
  // Every field failure is logged at error level under kUpdateContext, naming the column and the
  // element so that the failing cell can be found.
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
  // Extra columns are allowed: a placement that needs 3 columns rejects a result with 2 but
  // accepts one with 5.
  if (result.ColumnCount() < expected) {
    throw orsel_error(fmt::format(
        "{}: Too few columns fetched ({}) compared to numbers of columns expected ({}).", operation,
        result.ColumnCount(), expected));
  }
}

}  // namespace

void UpdateVectorFromField(ILogger& logger, ResultSet& result, std::uint16_t column,
                           orsel2_vector_object& vector, std::uint64_t element,
                           bool use_local_time) {
  if (element >= vector.elements.size()) {
    throw orsel_error(fmt::format("UpdateVectorFromField: vector index {} is out of range ({}).",
                                  element, vector.elements.size()));
  }
  OrselValue& target = vector.elements[element];
  float number;
  // A number or a NULL that BoundNumber can give settles the element without consulting Value;
  // kOther falls through to the general reading below.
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
      // `missing` marks a value the driver had but could not deliver; the break leads to the
      // decode entry after the switch.
      if (value.missing) break;
      // Integers beyond a float's 24-bit mantissa are rounded here: 16777217 becomes 16777216.
      target = static_cast<float>(value.integer);
      return;
    case DbKind::kSingle:
    case DbKind::kDouble:
      if (value.missing) break;
      target = static_cast<float>(value.real);
      return;
    case DbKind::kDate: {
      if (value.missing) break;
      // A failed conversion to seconds and an empty formatted text both break to the "could not
      // decode date" entry, so no empty string is ever written.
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
      // Binary and unrecognised values are logged and set to null at once; they never reach the
      // decode switch below.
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

void RetrieveVecData(ILogger& logger, const QuerySpec& query, RowPlacement& placement,
                     std::string_view context) {
  logger.Log(kLogDebug, fmt::format("{}: Executing query: {}", kFirstRow, query.main_statement),
             context, "");
  ResultSet result(*query.session);
  OpenChecked(result, kFirstRow, query.main_statement, placement.ColumnsNeeded(),
              FetchMode::kFieldByField);
  // An empty result skips Begin as well as Place.
  if (!result.IsEOF()) {
    placement.Begin(result);
    placement.Place(result, 0);
  }
  result.Close();
}

void RetrieveMatData(ILogger& logger, const QuerySpec& query, RowPlacement& placement,
                     bool use_local_time, std::string_view context) {
  const std::size_t n = query.sample_times.size();
  // Checked before anything runs, so an empty list executes no statement at all.
  if (n == 0) throw orsel_error("RetrieveMatData: a historical read needs sample times.");
  // Carries only the session, with the initial statement in the main statement's place, so that
  // RetrieveVecData runs the initial statement.
  QuerySpec initial;
  initial.session = query.session;
  initial.main_statement = query.initial_statement;
  RetrieveVecData(logger, initial, placement, context);
  // With a single sample time the main statement is never executed; sample 0 from the initial
  // statement is all there is.
  if (n < 2) return;

  logger.Log(kLogDebug, fmt::format("RetrieveMatData: Executing query: {}", query.main_statement),
             context, "");
  ResultSet result(*query.session);
  OpenChecked(result, "RetrieveMatData", query.main_statement, placement.ColumnsNeeded(),
              FetchMode::kBoundColumns);
  logger.Log(kLogDebug,
             fmt::format("RetrieveMatData: Query succeeded. {} rows read from database.",
                         result.RowsFetched()),
             context, "");
  // The 1 starts the walk at sample 1, because the initial statement has already placed sample 0.
  WalkRows(result, query.sample_times, 1, placement, use_local_time);
  // What the read cost in rows through the driver; the walk stops after the last sample.
  logger.Log(kLogDebug,
             fmt::format("RetrieveMatData: {} rows fetched in all.", result.RowsFetched()), context,
             "");
  result.Close();
}

}  // namespace dalvex
