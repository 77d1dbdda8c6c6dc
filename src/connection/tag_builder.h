// TagBuilder: the select list of one continuous table.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "database/sql_dialect.h"

namespace dalvex {

// Entries are "<qualified table>.<quoted column>", separated by ", ". A column that is already
// in the list (same raw name) is selected again as "... AS OrselDuplicate<n>", n counting the
// repeats of this list from 1, so that every appended column has a result column of its own:
// entry k of the list is result column k.
class TagBuilder {
 public:
  TagBuilder(const SqlSettings& sql, std::string_view table);

  // Throws orsel_error for an empty column name.
  void AppendTag(std::string_view column);

  const std::string& SelectList() const { return list_; }
  const std::string& QualifiedTable() const { return qualified_table_; }

 private:
  const SqlSettings& sql_;
  const std::string qualified_table_;
  std::string list_;
  std::unordered_set<std::string> seen_;  // raw names already in the list
  int repeats_ = 0;
};

}  // namespace dalvex
