#include "connection/table_columns.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/utf8_text.h"
#include "database/column_catalog.h"
#include "platform/lenient_text.h"

namespace dalvex {

std::optional<std::vector<std::string>> TableColumns(Session& session, const std::string& table,
                                                     const std::string& schema) {
  CColumns columns(session);
  if (!columns.Open(std::nullopt, std::nullopt, table, std::nullopt)) return std::nullopt;
  struct CatalogColumn {
    std::string schema;
    std::string name;
  };
  std::vector<CatalogColumn> listed;
  for (; !columns.IsEOF(); columns.MoveNext())
    listed.push_back({columns.table_owner, columns.column_name});
  columns.Close();
  const bool in_schema =
      !schema.empty() && std::any_of(listed.begin(), listed.end(), [&](const CatalogColumn& c) {
        return EqualsIgnoringCase(c.schema, schema);
      });
  std::vector<std::string> names;
  for (CatalogColumn& column : listed) {
    if (in_schema && !EqualsIgnoringCase(column.schema, schema)) continue;
    names.push_back(std::move(column.name));
  }
  return names;
}

std::optional<std::string> UnusableColumn(const SqlSettings& sql, std::string_view table,
                                          std::string_view column) {
  const std::optional<std::string> problem = UnenclosedNameProblem(sql, column);
  if (!problem) return std::nullopt;
  return fmt::format("Column {} of table {} {}. The column is left out.", ShowInvalidUtf8(column),
                     table, *problem);
}

}  // namespace dalvex
