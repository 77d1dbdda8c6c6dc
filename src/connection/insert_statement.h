// InsertStatement: one INSERT of values that a host writes, for every node kind that writes.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "common/values.h"
#include "database/sql_dialect.h"

namespace dalvex {

// "INSERT INTO <table> (<first column>, <columns>) VALUES (<first literal>, <values>)", no
// terminator. Each value becomes a literal: a text quoted for the session's server, a float in
// the shortest form that reads back as the same float, anything else NULL.
class InsertStatement {
 public:
  // `first_literal` is already SQL (a timestamp or a quoted batch name). `backslash_escapes`:
  // the session's server reads a backslash in a literal as an escape.
  InsertStatement(const SqlSettings& sql, std::string_view table, std::string_view first_column,
                  std::string first_literal, bool backslash_escapes);

  // Adds a column and its value. A column named before (the same tag twice in the host's
  // array, or two names for one column) is left out, so that it is written once with the
  // value of its first position: an INSERT that names a column twice fails on most databases
  // and lets SQLite keep the last value silently. Throws orsel_error for a float that is not
  // finite, which SQL has no literal for; `tag` names it in the message.
  void Add(std::string_view column, const OrselValue& value, std::string_view tag);

  // Whether any column was added besides the first.
  bool HasValues() const { return !written_.empty(); }
  std::string Text() const;

 private:
  const SqlSettings& sql_;
  bool backslash_escapes_;
  std::string columns_;
  std::string values_;
  std::unordered_set<std::string> written_;
};

}  // namespace dalvex
