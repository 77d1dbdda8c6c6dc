#include "connection/table_columns.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "common/utf8_text.h"
#include "database/column_catalog.h"
#include "platform/lenient_text.h"

namespace dalvex {

namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// What a case-insensitive, blank-padding driver compares of a plain ASCII name.
std::string LooseKey(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string key(name);
  for (char& c : key) c = LowerAscii(c);
  return key;
}

// Whether a driver might take `listed`, a name beyond ASCII, for the ASCII name `wanted`: its
// ASCII characters, in order and apart from case, all occur in `wanted`, so that its other
// characters could be accented letters, ligatures or ignorable marks of what is left.
bool MightEqualAscii(std::string_view listed, std::string_view wanted) {
  std::size_t at = 0;
  for (const char c : listed) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    while (at < wanted.size() && LowerAscii(wanted[at]) != LowerAscii(c)) ++at;
    if (at == wanted.size()) return false;
    ++at;
  }
  return true;
}

// Whether a listing can answer for `table` exactly: the catalog matches it byte for byte.
bool ListingCanAnswer(std::string_view table, bool escapes_patterns) {
  if (table.empty() || !IsAscii(table)) return false;
  return escapes_patterns || table.find_first_of("_%") == std::string_view::npos;
}

std::vector<std::string> KeptBySchema(std::vector<CatalogColumn> listed,
                                      const std::string& schema) {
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

}  // namespace

PrefetchedTableColumns PrefetchedTableColumns::Ask(Session& session,
                                                   const std::vector<std::string>& tables) {
  PrefetchedTableColumns answer;
  const bool escapes_patterns = CatalogEscapesPatterns(session);
  // The tables asked for, by what a lenient driver would compare of their names.
  std::unordered_map<std::string, std::vector<std::string>> by_key;
  for (const std::string& table : tables) {
    if (!ListingCanAnswer(table, escapes_patterns)) continue;
    if (answer.tables_.try_emplace(table).second) by_key[LooseKey(table)].push_back(table);
  }
  if (answer.tables_.size() < kFewestTables) return {};

  CColumns columns(session);
  if (!columns.Open(std::nullopt, std::nullopt, std::nullopt, std::nullopt)) return {};
  const std::size_t spare_rows = kSpareRows + kSpareRowsPerTable * answer.tables_.size();
  std::size_t other_rows = 0;
  std::unordered_set<std::string> unsure;
  std::vector<std::string> beyond_ascii;  // listed names that are not plain ASCII
  // The rows of one table come together (of one schema at least): each new name is looked at
  // once.
  std::string previous;
  auto current = answer.tables_.end();
  bool first = true;
  for (; !columns.IsEOF(); columns.MoveNext()) {
    if (first || columns.table_name != previous) {
      first = false;
      previous = columns.table_name;
      current = answer.tables_.find(previous);
      if (const auto near = by_key.find(LooseKey(previous)); near != by_key.end()) {
        for (const std::string& table : near->second) {
          if (table != previous) unsure.insert(table);
        }
      }
      if (!IsAscii(previous)) beyond_ascii.push_back(previous);
    }
    if (current != answer.tables_.end()) {
      current->second.push_back({columns.table_owner, columns.column_name});
    } else if (++other_rows > spare_rows) {
      return {};
    }
  }
  columns.Close();
  for (const std::string& listed : beyond_ascii) {
    for (const auto& [table, rows] : answer.tables_) {
      if (MightEqualAscii(listed, table)) unsure.insert(table);
    }
  }
  for (const std::string& table : unsure) answer.tables_.erase(table);
  return answer;
}

const std::vector<CatalogColumn>* PrefetchedTableColumns::Find(const std::string& table) const {
  const auto found = tables_.find(table);
  return found == tables_.end() ? nullptr : &found->second;
}

std::optional<std::vector<std::string>> TableColumns(Session& session, const std::string& table,
                                                     const std::string& schema,
                                                     const PrefetchedTableColumns* known) {
  if (known != nullptr) {
    if (const std::vector<CatalogColumn>* listed = known->Find(table)) {
      return KeptBySchema(*listed, schema);
    }
  }
  CColumns columns(session);
  if (!columns.Open(std::nullopt, std::nullopt, table, std::nullopt)) return std::nullopt;
  std::vector<CatalogColumn> listed;
  for (; !columns.IsEOF(); columns.MoveNext())
    listed.push_back({columns.table_owner, columns.column_name});
  columns.Close();
  return KeptBySchema(std::move(listed), schema);
}

std::optional<std::string> UnusableColumn(const SqlSettings& sql, std::string_view table,
                                          std::string_view column) {
  const std::optional<std::string> problem = UnenclosedNameProblem(sql, column);
  if (!problem) return std::nullopt;
  return fmt::format("Column {} of table {} {}. The column is left out.", ShowInvalidUtf8(column),
                     table, *problem);
}

}  // namespace dalvex
