/*
 * Lists the columns of tables through the driver's SQLColumns catalog and keeps the current row in
 * CColumns' public fields. Open turns each UTF-8 argument into UTF-16, passes the catalog as given
 * and escapes schema, table and column with the driver's search-pattern escape. It then runs the
 * call under the session's watch, hands the statement to the result set and loads the row the
 * cursor stands on. MoveNext advances and reloads, so the fields are copies that Load must refresh
 * after every move.
 */
#include "database/column_catalog.h"

#include <fmt/format.h>

#include "common/orsel_error.h"
#include "common/utf8_text.h"
#include "database/field_readers.h"
#include "database/result_set_internal.h"
#include "database/session_handles.h"
#include "platform/utf16.h"

namespace dalvex {
namespace {

// `name` in UTF-16; raises orsel_error when it is not valid UTF-8, which no repair may change
// into the name of another table.
std::u16string Wide(std::string_view name) {
  std::optional<std::u16string> wide = platform::ExactUtf16(name);
  if (!wide) {
    throw orsel_error(fmt::format("The name {} is not valid UTF-8 text ({}).",
                                  ShowInvalidUtf8(name), InvalidUtf8Problem(name).value_or("")));
  }
  return std::move(*wide);
}

// The catalog argument of SQLColumns is no search pattern, so it is not escaped; nothing stays
// nothing and reaches the driver as a null pointer for "any".
std::optional<std::u16string> Literal(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return Wide(*value);
}

std::optional<std::u16string> Pattern(std::optional<std::string_view> value,
                                      std::u16string_view escape) {
  if (!value) return std::nullopt;
  // The name is converted before it is escaped, so invalid UTF-8 raises before any escaping is
  // done.
  return EscapeSearchPattern(Wide(*value), escape);
}

// The catalog leaves SCALE and RADIX NULL where they do not apply: those fields stay 0.
std::int32_t IntOrZero(ResultSet& result, std::uint16_t column) {
  const DbValue& value = result.Value(column);
  // NULL gives 0 here, where ValueToInt would give -1.
  return value.kind == DbKind::kNull ? 0 : ValueToInt(value);
}

}  // namespace

std::u16string EscapeSearchPattern(std::u16string_view name, std::u16string_view escape) {
  // With no escape the name goes through as it stands, so "_" and "%" keep matching any
  // characters.
  if (escape.empty()) return std::u16string(name);
  std::u16string escaped;
  escaped.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Each occurrence of the escape is escaped as well, or the driver would read it as escaping
    // the next character; with escape "\", "T_1" becomes "T\_1" and "a\b" becomes "a\\b".
    if (name[i] == u'_' || name[i] == u'%' || name.substr(i).starts_with(escape)) {
      escaped += escape;
    }
    escaped += name[i];
  }
  return escaped;
}

bool CatalogEscapesPatterns(Session& session) {
  // An empty escape means the driver names none.
  return !odbc::SearchPatternEscape(session).empty();
}

CColumns::CColumns(Session& session) : session_(session), result_(session) {}

bool CColumns::Open(std::optional<std::string_view> catalog, std::optional<std::string_view> schema,
                    std::optional<std::string_view> table, std::optional<std::string_view> column) {
  // Releases any cursor left by an earlier Open before its statement is replaced.
  Close();
  // Checked before a statement is allocated, so a driver without the catalog costs no handle and
  // raises nothing.
  if (!odbc::SupportsFunction(session_, SQL_API_SQLCOLUMNS)) return false;
  const std::u16string escape = odbc::SearchPatternEscape(session_);
  odbc::StatementHandle statement = odbc::NewStatement(session_);
  const bool narrow = SessionAccess::Of(session_).narrow_columns;
  // All four arguments are converted before the call, so an invalid name raises before anything
  // reaches the driver.
  const std::optional<std::u16string> catalog_argument = Literal(catalog);
  const std::optional<std::u16string> schema_argument = Pattern(schema, escape);
  const std::optional<std::u16string> table_argument = Pattern(table, escape);
  const std::optional<std::u16string> column_argument = Pattern(column, escape);
  odbc::WatchedCall(session_, statement.get(), narrow ? "SQLColumns" : "SQLColumnsW", [&] {
    return odbc::CallColumns(statement.get(), catalog_argument, schema_argument, table_argument,
                             column_argument, narrow);
  });
  // From here the result set owns the statement; if the call raised, the handle's destructor freed
  // it.
  odbc::AdoptStatement(result_, std::move(statement));
  Load();
  return true;
}

void CColumns::MoveNext() {
  result_.MoveNext();
  Load();
}

void CColumns::Load() {
  // At the end, or for a result with fewer than the 12 catalog columns, every field is reset, so
  // no value of an earlier row stays behind and nothing beyond the driver's columns is read.
  if (result_.IsEOF() || result_.ColumnCount() < 12) {
    table_qualifier.clear();
    table_owner.clear();
    table_name.clear();
    column_name.clear();
    type_name.clear();
    remarks.clear();
    data_type = precision = length = scale = radix = nullable = 0;
    return;
  }
  // In column order: a driver may allow reading only forwards.
  table_qualifier = ReadFieldText(result_, 0);
  table_owner = ReadFieldText(result_, 1);
  table_name = ReadFieldText(result_, 2);
  column_name = ReadFieldText(result_, 3);
  data_type = IntOrZero(result_, 4);
  type_name = ReadFieldText(result_, 5);
  precision = IntOrZero(result_, 6);
  length = IntOrZero(result_, 7);
  scale = IntOrZero(result_, 8);
  radix = IntOrZero(result_, 9);
  nullable = IntOrZero(result_, 10);
  remarks = ReadFieldText(result_, 11);
}

}  // namespace dalvex
