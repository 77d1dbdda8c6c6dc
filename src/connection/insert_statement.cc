/*
 * Builds one INSERT text piece by piece: columns_ and values_ grow with each kept Add, and Text
 * closes the last tuple with ")". The first row's Add calls fix a layout that every later row,
 * opened by AddRow, must replay in the same order.
 */
#include "connection/insert_statement.h"

#include <fmt/format.h>

#include <cmath>
#include <variant>

#include "common/orsel_error.h"

namespace dalvex {

InsertStatement::InsertStatement(const SqlSettings& sql, std::string_view table,
                                 std::string_view first_column, std::string first_literal,
                                 bool backslash_escapes)
    : sql_(sql),
      backslash_escapes_(backslash_escapes),
      columns_(fmt::format("INSERT INTO {} ({}", QualifiedTableName(sql, table),
                           QuoteIdentifier(sql, first_column))),
      values_(fmt::format(") VALUES ({}", first_literal)) {}

void InsertStatement::Add(std::string_view column, const OrselValue& value, std::string_view tag) {
  // The first row defines the layout. For Add(a), Add(b), Add(a) it is a kept, b kept, a dropped,
  // so a later row must name a, b, a, and its third value is skipped.
  if (rows_ == 1) {
    const bool kept = named_.emplace(column).second;
    layout_.push_back({std::string(column), kept});
    if (!kept) return;
    ++kept_count_;
    columns_ += ", ";
    columns_ += QuoteIdentifier(sql_, column);
  } else {
    // A later row follows the first one's layout; naming other columns would shift its values
    // into the wrong ones.
    if (next_ >= layout_.size() || layout_[next_].name != column) {
      throw orsel_error(
          fmt::format("InsertStatement: row {} names the column {} out of order.", rows_, column));
    }
    if (!layout_[next_++].kept) return;
  }
  values_ += ", ";
  if (const auto* text = std::get_if<std::string>(&value)) {
    values_ += SqlTextLiteral(*text, backslash_escapes_);
  } else if (const auto* number = std::get_if<float>(&value)) {
    if (!std::isfinite(*number)) {
      throw orsel_error(fmt::format(
          "Cannot write the value {} of tag {}: it is not a finite number.", *number, tag));
    }
    // fmt's "{}" gives the shortest text that reads back as the same float.
    values_ += fmt::format("{}", *number);
  } else {
    values_ += "NULL";
  }
}

void InsertStatement::CheckRowComplete() const {
  // The first row is never checked, since its own calls define the layout.
  if (rows_ > 1 && next_ != layout_.size()) {
    throw orsel_error(fmt::format("InsertStatement: row {} lacks values.", rows_));
  }
}

void InsertStatement::AddRow(std::string first_literal) {
  CheckRowComplete();
  values_ += "), (";
  values_ += first_literal;
  ++rows_;
  next_ = 0;
}

std::string InsertStatement::Text() const {
  CheckRowComplete();
  return fmt::format("{}{})", columns_, values_);
}

}  // namespace dalvex
