/*
 * Checks the tables and columns each configured node would read against the database catalog. It
 * gathers one-line problems and per-node PostgreSQL case-folding hints into CatalogFindings.
 * CheckCatalog borrows one session and sends lookup-table nodes to CatalogCheck::LookupTable and
 * direct-mode nodes to DirectModeTable. Both ask TableCatalog, which lists each table's columns
 * once and caches the answer, and TimeColumnOf, which checks the TimeField column once per table.
 */
#include "connection/catalog_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <variant>

#include "common/orsel_error.h"
#include "config/configuration.h"
#include "connection/connection.h"
#include "connection/node_sources.h"
#include "connection/table_columns.h"
#include "database/field_readers.h"
#include "database/result_set.h"
#include "database/sql_dialect.h"
#include "logging/ilogger.h"
#include "platform/lenient_text.h"

namespace dalvex {
namespace {

// A connection operation (orsel2_connectionCheckCatalog), and logged as one.
constexpr std::string_view kContext = "Connection::CheckCatalog";

bool HasUpperCase(std::string_view name) {
  // Only ASCII capitals count. Bytes of multi-byte UTF-8 characters are all at or above 0x80, so
  // they never match.
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The first name of `names` that PostgreSQL would fold to lower case, when the configuration
// sends names unquoted to PostgreSQL.
std::optional<std::string> FoldedName(const Configuration& configuration,
                                      const std::vector<std::string>& names) {
  const SqlSettings& sql = configuration.Sql();
  // When either punctuation is set, names are taken to go quoted, so no hint applies.
  if (sql.dialect != SqlDialect::kPostgreSql || !sql.left_punctuation.empty() ||
      !sql.right_punctuation.empty())
    return std::nullopt;
  for (const std::string& name : names)
    if (HasUpperCase(name)) return name;
  return std::nullopt;
}

std::string FoldingHint(const std::string& name) {
  std::string folded = name;
  std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) {
    // ASCII-only lower-casing, matching HasUpperCase, e.g. "Boiler1" becomes "boiler1".
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  // The hint ends by naming the double-quote character as the value for both settings.
  return fmt::format(
      "LeftPunctuation and RightPunctuation are empty, so names go unquoted and PostgreSQL reads "
      "{} as {}: set both to \"",
      name, folded);
}

class TableCatalog {
 public:
  TableCatalog(Session& session, std::string schema)
      : session_(session), schema_(std::move(schema)) {}

  // The columns of `table`; nothing when the catalog lists none, that is the table is not there
  // (or may not be read).
  const std::optional<std::vector<std::string>>& Columns(const std::string& table) {
    // The cache key is the exact name, so "Boiler1" and "boiler1" are listed and cached
    // separately.
    auto found = tables_.find(table);
    if (found == tables_.end()) {
      std::optional<std::vector<std::string>> columns = TableColumns(session_, table, schema_);
      // An empty listing is cached as "no table", the same as a failed one, so neither is asked
      // again.
      if (columns && columns->empty()) columns.reset();
      found = tables_.emplace(table, std::move(columns)).first;
    }
    return found->second;
  }

  // Unquoted names compare without regard to case in most databases; a name that differs only
  // in case is left to the read, which proves it either way.
  bool HasColumn(const std::string& table, const std::string& column) {
    const auto& columns = Columns(table);
    // An unlisted table counts as having every column, so only the missing table is reported for
    // it, never its columns.
    return !columns || std::any_of(columns->begin(), columns->end(), [&](const std::string& c) {
      return EqualsIgnoringCase(c, column);
    });
  }

 private:
  Session& session_;
  std::string schema_;
  std::map<std::string, std::optional<std::vector<std::string>>> tables_;
};

class CatalogCheck {
 public:
  CatalogCheck(const Connection& connection, Session& session, CatalogFindings& findings)
      : connection_(connection),
        configuration_(connection.configuration()),
        catalog_(session, configuration_.Sql().db_schema),
        session_(session),
        findings_(findings) {}

  void DirectModeTable(const std::string& node, const std::string& table) {
    // A table that is not there gives a node without tags, which a host sees for itself.
    if (!catalog_.Columns(table)) return;
    TimeColumnOf(table);
    if (auto name = FoldedName(configuration_, {table, configuration_.TimeField()}))
      Hint(node, FoldingHint(*name));
  }

  void LookupTable(const std::string& node) {
    const Configuration& c = configuration_;
    // These are the settings a lookup-table node needs. A process table field without its tag
    // field skips the check, but a process tag field alone only turns the process columns off.
    if (c.LookupTable().empty() || c.TagNameField().empty() || c.HdbTableField().empty() ||
        c.HdbTagField().empty() || (!c.PdbTableField().empty() && c.PdbTagField().empty()))
      return;  // the node is not built; the log says which setting it lacks
    const SqlSettings& sql = c.Sql();
    const bool has_process = !c.PdbTableField().empty();
    // Columns 0 to 4 read below follow this order, e.g. "SELECT Tag, HTable, HCol FROM <lookup
    // table><terminator>" when there is no process part. Quoting follows the SQL settings.
    std::string statement =
        fmt::format("SELECT {}, {}, {}", QuoteIdentifier(sql, c.TagNameField()),
                    QuoteIdentifier(sql, c.HdbTableField()), QuoteIdentifier(sql, c.HdbTagField()));
    if (has_process) {
      statement += fmt::format(", {}, {}", QuoteIdentifier(sql, c.PdbTableField()),
                               QuoteIdentifier(sql, c.PdbTagField()));
    }
    statement +=
        fmt::format(" FROM {}{}", QualifiedTableName(sql, c.LookupTable()), sql.select_terminator);
    connection_.Logger().Log(kLogDebug, fmt::format("Executing query: {}", statement), kContext,
                             "");
    ResultSet rows(session_);
    // The node fails to build without its rows; the log says why.
    if (!rows.Open(statement)) return;
    std::vector<std::string> names = {c.TimeField()};
    for (; !rows.IsEOF(); rows.MoveNext()) {
      std::string tag = ReadFieldText(rows, 0);
      const std::string history_table = ReadFieldText(rows, 1);
      const std::string history_column = ReadFieldText(rows, 2);
      const std::string process_table = has_process ? ReadFieldText(rows, 3) : "";
      const std::string process_column = has_process ? ReadFieldText(rows, 4) : "";
      // A row without a tag name is named by its process column when there is a process part, else
      // by its history column.
      if (tag.empty()) tag = has_process ? process_column : history_column;
      if (tag.empty()) continue;  // no tag: the node skips the row
      LookupColumn(tag, history_table, c.HdbTableField(), history_column, c.HdbTagField());
      if (has_process)
        LookupColumn(tag, process_table, c.PdbTableField(), process_column, c.PdbTagField());
      // The process names are empty without a process part, and an empty name never has capitals.
      // The time field stays first, so the hint names it before any table.
      names.insert(names.end(), {history_table, history_column, process_table, process_column});
    }
    rows.Close();
    if (auto name = FoldedName(configuration_, names)) Hint(node, FoldingHint(*name));
  }

 private:
  void LookupColumn(const std::string& tag, const std::string& table,
                    const std::string& table_field, const std::string& column,
                    const std::string& column_field) {
    const std::string lookup = configuration_.LookupTable();
    // Only the first failing test is reported per table and row. Only a row whose table and column
    // both check out leads to the time-column check.
    if (table.empty()) {
      findings_.problems.push_back(
          fmt::format("lookup row {}: it names no table; fill in its {} in the lookup table {}",
                      tag, table_field, lookup));
    } else if (!catalog_.Columns(table)) {
      findings_.problems.push_back(
          fmt::format("lookup row {}: there is no table {}; correct its {} in the lookup table {}",
                      tag, table, table_field, lookup));
    } else if (column.empty()) {
      findings_.problems.push_back(
          fmt::format("lookup row {}: it names no column; fill in its {} in the lookup table {}",
                      tag, column_field, lookup));
    } else if (!catalog_.HasColumn(table, column)) {
      findings_.problems.push_back(fmt::format(
          "lookup row {}: table {} has no column {}; correct its {} in the lookup table {}", tag,
          table, column, column_field, lookup));
    } else {
      TimeColumnOf(table);
    }
  }

  // Once per table.
  void TimeColumnOf(const std::string& table) {
    // insert reports false for a table already checked.
    if (!time_checked_.insert(table).second) return;
    if (!catalog_.HasColumn(table, configuration_.TimeField())) {
      findings_.problems.push_back(fmt::format("table {} has no column {} (setting TimeField)",
                                               table, configuration_.TimeField()));
    }
  }

  // The first hint of a node stands.
  void Hint(const std::string& node, std::string hint) {
    // A linear search over the hints; a later row's hint for the same node is dropped.
    const bool known = std::any_of(findings_.read_hints.begin(), findings_.read_hints.end(),
                                   [&](const auto& entry) { return entry.first == node; });
    if (!known) findings_.read_hints.emplace_back(node, std::move(hint));
  }

  const Connection& connection_;
  const Configuration& configuration_;
  TableCatalog catalog_;
  Session& session_;
  CatalogFindings& findings_;
  // The tables whose TimeField column has already been checked.
  std::set<std::string> time_checked_;
};

}  // namespace

CatalogFindings CheckCatalog(const Connection& connection) {
  CatalogFindings findings;
  try {
    // One session serves the whole check; an unusable lease is reported as a connection failure.
    SessionLease lease = connection.AcquireSession();
    if (!lease.IsUsable()) throw orsel_error("Could not connect to data source.");
    CatalogCheck check(connection, *lease, findings);
    for (const NodeSource& source : NodeSources(connection.configuration())) {
      if (std::holds_alternative<LookupTableNodeDefinition>(source.definition))
        check.LookupTable(source.name);
      if (const auto* direct = std::get_if<DirectModeNodeDefinition>(&source.definition))
        check.DirectModeTable(source.name, direct->table);
    }
  } catch (const std::exception& error) {
    connection.Logger().Log(kLogError, fmt::format("Exception caught: {}", error.what()), kContext,
                            "");
    // After the error is logged it is thrown again, and the findings gathered so far are dropped.
    throw;
  }
  return findings;
}

}  // namespace dalvex
