// InsertStatement: one INSERT of values that a host writes, for every node kind that writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/values.h"
#include "database/sql_dialect.h"

namespace dalvex {

// "INSERT INTO <table> (<first column>, <columns>) VALUES (<first literal>, <values>)", no
// terminator, and with further rows "..., (<first literal>, <values>)". Each value becomes a
// literal: a text quoted for the session's server, a float in the shortest form that reads back
// as the same float, anything else NULL.
class InsertStatement {
 public:
  // `first_literal` is already SQL (a timestamp or a quoted batch name). `backslash_escapes`:
  // the session's server reads a backslash in a literal as an escape.
  InsertStatement(const SqlSettings& sql, std::string_view table, std::string_view first_column,
                  std::string first_literal, bool backslash_escapes);

  // Adds a column and its value to the first row. A column named before (the same tag twice in
  // the host's array, or two names for one column) is left out, so that it is written once with
  // the value of its first position: an INSERT that names a column twice fails on most
  // databases and lets SQLite keep the last value silently. Throws orsel_error for a float that
  // is not finite, which SQL has no literal for; `tag` names it in the message.
  //
  // In a row begun by AddRow, the calls name the first row's columns again, in the same order,
  // and give this row's values; a value of a column left out there is left out here too.
  void Add(std::string_view column, const OrselValue& value, std::string_view tag);

  // Begins one more row of the same columns, whose first value is `first_literal`.
  void AddRow(std::string first_literal);

  // Whether any column was added besides the first.
  bool HasValues() const { return kept_count_ > 0; }
  // The rows begun so far, the first included.
  std::size_t RowCount() const { return rows_; }
  // The length of Text() in bytes.
  std::size_t Size() const { return columns_.size() + values_.size() + 1; }
  // Raises orsel_error when a row begun by AddRow lacks values of the first row's columns.
  std::string Text() const;

 private:
  void CheckRowComplete() const;

  const SqlSettings& sql_;
  bool backslash_escapes_;
  std::string columns_;
  std::string values_;
  // Per Add call of the first row, in order: its column and whether it was written.
  struct Column {
    std::string name;
    bool kept;
  };
  std::vector<Column> layout_;
  std::unordered_set<std::string> named_;
  std::size_t kept_count_ = 0;
  std::size_t rows_ = 1;
  std::size_t next_ = 0;  // the layout entry that the next Add of a later row names
};

}  // namespace dalvex
