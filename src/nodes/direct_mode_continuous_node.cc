#include "nodes/direct_mode_continuous_node.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "config/configuration.h"
#include "connection/connection.h"
#include "connection/table_columns.h"
#include "nodes/continuous_tag.h"

namespace dalvex {

DirectModeContinuousNode::DirectModeContinuousNode(Connection& connection, std::string name,
                                                   std::string table)
    : ContinuousNode(connection, std::move(name)) {
  constexpr std::string_view kContext = "DirectModeContinuousNode::DirectModeContinuousNode";
  Run(kContext, [&](Operation& operation) {
    Session& session = operation.session();
    operation.Log(kLogInformation, "Fetching tags with CRecordset::forwardOnly");
    // The open may have listed the catalog once for all direct-mode tables.
    const std::optional<std::vector<std::string>> names =
        TableColumns(session, table, configuration().Sql().db_schema, &connection.ListedColumns());
    if (!names) {
      operation.Log(kLogError, fmt::format("CColumns::Open failed for table {}", table));
      return;
    }
    std::size_t found = 0;
    for (const std::string& name : *names) {
      if (const std::optional<std::string> unusable =
              UnusableColumn(configuration().Sql(), table, name)) {
        operation.Log(kLogError, *unusable);
        continue;
      }
      ContinuousTagRecord record{
          .process_table = "",
          .process_column = "",
          .writeable = true,
          .history_table = table,
          .history_column = name,
          .history_only = true,
      };
      AddTag(std::make_unique<ContinuousTag>(name, *this, std::move(record)));
      ++found;
    }
    operation.Log(kLogInformation, fmt::format("Found {} tags.", found));
    // Drivers list a missing table as one without columns; an administrator should not have to
    // guess which of the two a node without tags means.
    if (names->empty()) {
      operation.Log(
          kLogWarning,
          fmt::format(
              "No columns found for table {}: it does not exist, or this user may not see it.",
              table));
    }
  });
}

}  // namespace dalvex
