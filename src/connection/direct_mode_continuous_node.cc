#include "connection/direct_mode_continuous_node.h"

#include <fmt/format.h>

#include <optional>

#include "config/configuration.h"
#include "connection/continuous_tag.h"
#include "database/column_catalog.h"

namespace dalvex {

DirectModeContinuousNode::DirectModeContinuousNode(Connection& connection, std::string name,
                                                   std::string table)
    : ContinuousNode(connection, std::move(name)) {
  constexpr std::string_view kContext = "DirectModeContinuousNode::DirectModeContinuousNode";
  Guard(kContext, [&] {
    SessionLease lease = BorrowSession();
    if (!lease.IsUsable()) return;
    Log(kLogInformation, "Fetching tags with CRecordset::forwardOnly", kContext);
    // The schema that every statement qualifies the table with; without it the catalog would
    // also list the columns of same-named tables in other schemas.
    const std::string& schema = configuration().Sql().db_schema;
    CColumns columns(*lease);
    if (!columns.Open(std::nullopt,
                      schema.empty() ? std::nullopt : std::optional<std::string_view>(schema),
                      table, std::nullopt)) {
      Log(kLogError, fmt::format("CColumns::Open failed for table {}", table), kContext);
      return;
    }
    std::size_t found = 0;
    for (; !columns.IsEOF(); columns.MoveNext()) {
      ContinuousTagRecord record{
          .process_table = "",
          .process_column = "",
          .writeable = true,
          .history_table = table,
          .history_column = columns.column_name,
          .history_only = true,
      };
      AddTag(std::make_unique<ContinuousTag>(columns.column_name, *this, std::move(record)));
      ++found;
    }
    Log(kLogInformation, fmt::format("Found {} tags.", found), kContext);
    columns.Close();
  });
}

}  // namespace dalvex
