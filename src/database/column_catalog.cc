#include "database/column_catalog.h"

#include "database/field_readers.h"
#include "database/result_set_internal.h"
#include "database/session_handles.h"
#include "platform/utf16.h"

namespace dalvex {
namespace {

// A catalog argument: null for "any", else a text with its length.
struct CatalogArgument {
  std::optional<std::u16string> text;
  SQLWCHAR* data() { return text ? odbc::Wide(*text) : nullptr; }
  SQLSMALLINT length() const { return text ? static_cast<SQLSMALLINT>(text->size()) : 0; }
};

CatalogArgument Literal(std::optional<std::string_view> value) {
  if (!value) return {};
  return {platform::ToUtf16(*value)};
}

CatalogArgument Pattern(std::optional<std::string_view> value, std::u16string_view escape) {
  if (!value) return {};
  return {EscapeSearchPattern(platform::ToUtf16(*value), escape)};
}

// The catalog leaves SCALE and RADIX NULL where they do not apply: those fields stay 0.
std::int32_t IntOrZero(ResultSet& result, std::uint16_t column) {
  const DbValue& value = result.Value(column);
  return value.kind == DbKind::kNull ? 0 : ValueToInt(value);
}

}  // namespace

std::u16string EscapeSearchPattern(std::u16string_view name, std::u16string_view escape) {
  if (escape.empty()) return std::u16string(name);
  std::u16string escaped;
  escaped.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == u'_' || name[i] == u'%' || name.substr(i).starts_with(escape)) {
      escaped += escape;
    }
    escaped += name[i];
  }
  return escaped;
}

CColumns::CColumns(Session& session) : session_(session), result_(session) {}

bool CColumns::Open(std::optional<std::string_view> catalog, std::optional<std::string_view> schema,
                    std::optional<std::string_view> table, std::optional<std::string_view> column) {
  Close();
  if (!odbc::SupportsFunction(session_, SQL_API_SQLCOLUMNS)) return false;
  const std::u16string escape = odbc::SearchPatternEscape(session_);
  CatalogArgument catalog_argument = Literal(catalog);
  CatalogArgument schema_pattern = Pattern(schema, escape);
  CatalogArgument table_pattern = Pattern(table, escape);
  CatalogArgument column_pattern = Pattern(column, escape);
  odbc::StatementHandle statement = odbc::NewStatement(session_);
  odbc::Check(SQLColumnsW(statement.get(), catalog_argument.data(), catalog_argument.length(),
                          schema_pattern.data(), schema_pattern.length(), table_pattern.data(),
                          table_pattern.length(), column_pattern.data(), column_pattern.length()),
              SQL_HANDLE_STMT, statement.get(), "SQLColumnsW");
  odbc::AdoptStatement(result_, std::move(statement));
  Load();
  return true;
}

void CColumns::MoveNext() {
  result_.MoveNext();
  Load();
}

void CColumns::Load() {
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
