/*
 * Builds a select list one column at a time, qualifying each quoted column with the table and
 * giving repeats an alias.
 */
#include "connection/tag_builder.h"

#include <fmt/format.h>

#include "common/orsel_error.h"

namespace dalvex {

TagBuilder::TagBuilder(const SqlSettings& sql, std::string_view table)
    : sql_(sql), qualified_table_(QualifiedTableName(sql, table)) {}

void TagBuilder::AppendTag(std::string_view column) {
  if (column.empty()) throw orsel_error("Empty tag name in TagBuilder::AppendTag.");
  if (!list_.empty()) list_ += ", ";
  list_ += fmt::format("{}.{}", qualified_table_, QuoteIdentifier(sql_, column));
  // Names are compared raw, before quoting: appending A, B, A aliases only the third entry, as
  // OrselDuplicate1.
  if (!seen_.emplace(column).second) list_ += fmt::format(" AS OrselDuplicate{}", ++repeats_);
}

}  // namespace dalvex
