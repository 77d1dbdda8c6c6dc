#include "connection/direct_mode_continuous_node.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "config/configuration.h"
#include "connection/continuous_tag.h"
#include "database/column_catalog.h"
#include "platform/lenient_text.h"

namespace dalvex {

DirectModeContinuousNode::DirectModeContinuousNode(Connection& connection, std::string name,
                                                   std::string table)
    : ContinuousNode(connection, std::move(name)) {
  constexpr std::string_view kContext = "DirectModeContinuousNode::DirectModeContinuousNode";
  Run(kContext, [&](Operation& operation) {
    Session& session = operation.session();
    operation.Log(kLogInformation, "Fetching tags with CRecordset::forwardOnly");
    CColumns columns(session);
    if (!columns.Open(std::nullopt, std::nullopt, table, std::nullopt)) {
      operation.Log(kLogError, fmt::format("CColumns::Open failed for table {}", table));
      return;
    }
    struct CatalogColumn {
      std::string schema;
      std::string name;
    };
    std::vector<CatalogColumn> listed;
    for (; !columns.IsEOF(); columns.MoveNext())
      listed.push_back({columns.table_owner, columns.column_name});
    columns.Close();
    // The catalog lists same-named tables of every schema. With a schema configured, the
    // statements read that schema's table only, so only its columns are tags; a driver that
    // names no schema (or another spelling of it) keeps every column.
    const std::string& schema = configuration().Sql().db_schema;
    const bool in_schema =
        !schema.empty() &&
        std::any_of(listed.begin(), listed.end(), [&](const CatalogColumn& column) {
          return EqualsIgnoringCase(column.schema, schema);
        });
    std::size_t found = 0;
    for (CatalogColumn& column : listed) {
      if (in_schema && !EqualsIgnoringCase(column.schema, schema)) continue;
      ContinuousTagRecord record{
          .process_table = "",
          .process_column = "",
          .writeable = true,
          .history_table = table,
          .history_column = column.name,
          .history_only = true,
      };
      AddTag(std::make_unique<ContinuousTag>(std::move(column.name), *this, std::move(record)));
      ++found;
    }
    operation.Log(kLogInformation, fmt::format("Found {} tags.", found));
    // Drivers list a missing table as one without columns; an administrator should not have to
    // guess which of the two a node without tags means.
    if (found == 0) {
      operation.Log(
          kLogWarning,
          fmt::format(
              "No columns found for table {}: it does not exist, or this user may not see it.",
              table));
    }
  });
}

}  // namespace dalvex
