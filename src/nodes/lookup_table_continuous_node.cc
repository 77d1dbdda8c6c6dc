/*
 * Builds continuous tags from the rows of a configured lookup table. The SELECT is put together
 * from the configured column names: the name and the history pair, then the process pair when
 * PdbTableField is set, then the writeable flag when WriteableField is set. Each usable row
 * becomes one ContinuousTag. A row whose names cannot stand in a statement is logged and skipped,
 * and a row with no name at all is skipped without a log entry.
 */
#include "nodes/lookup_table_continuous_node.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "common/orsel_error.h"
#include "common/utf8_text.h"
#include "config/configuration.h"
#include "database/field_readers.h"
#include "database/result_set.h"
#include "database/sql_dialect.h"
#include "nodes/continuous_tag.h"

namespace dalvex {
namespace {

// Why the row of tag `name` cannot become a tag: one of its names may not stand in a statement
// (whoever may write the lookup table must not thereby write statements). An empty cell, a
// NULL, only makes the reads that need it fail, as it always did. Nothing when it can.
std::optional<std::string> UnusableCell(const Configuration& config, const std::string& name,
                                        const ContinuousTagRecord& record) {
  // Pairs each configured lookup column name with the value the row gave for it, in the order they
  // are checked.
  const std::pair<const std::string&, const std::string&> cells[] = {
      {config.HdbTableField(), record.history_table},
      {config.HdbTagField(), record.history_column},
      {config.PdbTableField(), record.process_table},
      {config.PdbTagField(), record.process_column},
  };
  for (const auto& [column, value] : cells) {
    // Pairs whose column is not configured are skipped, so without PdbTableField the copied
    // history names are checked only once.
    if (column.empty() || value.empty()) continue;
    // The first problem found decides the message; the remaining cells are not checked.
    if (std::optional<std::string> problem = UnenclosedNameProblem(config.Sql(), value)) {
      return fmt::format("Lookup table row {}: the value {} in column {} {}. The row is left out.",
                         ShowInvalidUtf8(name), ShowInvalidUtf8(value), column, *problem);
    }
  }
  return std::nullopt;
}

}  // namespace

LookupTableContinuousNode::LookupTableContinuousNode(Connection& connection, std::string name)
    : ContinuousNode(connection, std::move(name)) {
  constexpr std::string_view kContext = "LookupTableContinuousNode::LookupTableContinuousNode";
  Run(kContext, [&](Operation& operation) {
    const Configuration& config = configuration();
    Require(config.LookupTable(), "LookupTable must be set.");
    Require(config.TagNameField(), "TagNameField must be set.");
    Require(config.HdbTableField(), "HDBTableField must be set.");
    Require(config.HdbTagField(), "HDBTagField must be set.");

    const SqlSettings& sql = config.Sql();
    const bool has_process = !config.PdbTableField().empty();
    const bool has_writeable = !config.WriteableField().empty();
    std::string statement = fmt::format(
        "SELECT {}, {}, {}", QuoteIdentifier(sql, config.TagNameField()),
        QuoteIdentifier(sql, config.HdbTableField()), QuoteIdentifier(sql, config.HdbTagField()));
    // PdbTagField is required only together with PdbTableField, and the pair then occupies columns
    // 3 and 4.
    if (has_process) {
      Require(config.PdbTagField(), "PDBTagField must be set when using PDBTableField.");
      statement += fmt::format(", {}, {}", QuoteIdentifier(sql, config.PdbTableField()),
                               QuoteIdentifier(sql, config.PdbTagField()));
    }
    if (has_writeable)
      statement += fmt::format(", {}", QuoteIdentifier(sql, config.WriteableField()));
    statement += fmt::format(" FROM {}{}", QualifiedTableName(sql, config.LookupTable()),
                             sql.select_terminator);

    // Only now, after every setting was found usable: no database access for a wrong one.
    Session& session = operation.session();
    ResultSet rows(session);
    operation.Query(rows, statement, "Unable to execute query: {}",
                    Operation::WithoutResult::kFail);

    // The writeable flag sits right after the selected names. For example, with process columns
    // the selected columns are 0 to 4, so the flag is column 5.
    const std::uint16_t writeable_column = has_process ? 5 : 3;
    std::size_t found = 0;
    for (; !rows.IsEOF(); rows.MoveNext()) {
      std::string tag_name = ReadFieldText(rows, 0);
      ContinuousTagRecord record;
      record.history_table = ReadFieldText(rows, 1);
      record.history_column = ReadFieldText(rows, 2);
      if (has_process) {
        record.process_table = ReadFieldText(rows, 3);
        record.process_column = ReadFieldText(rows, 4);
      } else {
        // Without a process table, the current read uses the history pair through history_only;
        // the copies keep process_table and process_column filled as well.
        record.process_table = record.history_table;
        record.process_column = record.history_column;
      }
      // The integer reader gives -1 for NULL, so a NULL counts as writeable.
      record.writeable = has_writeable && ReadFieldInt(rows, writeable_column) != 0;
      record.history_only = !has_process;
      // An empty name falls back to the column the current read uses. If that is also empty, the
      // row is skipped.
      if (tag_name.empty()) tag_name = has_process ? record.process_column : record.history_column;
      if (tag_name.empty()) continue;
      if (const std::optional<std::string> refusal = UnusableCell(config, tag_name, record)) {
        operation.Log(kLogError, *refusal);
        continue;
      }
      AddTag(std::make_unique<ContinuousTag>(std::move(tag_name), *this, std::move(record)));
      ++found;
    }
    operation.Log(kLogInformation, fmt::format("Found {} tags.", found));
    // Closes the result set once every row has been read.
    rows.Close();
  });
}

}  // namespace dalvex
