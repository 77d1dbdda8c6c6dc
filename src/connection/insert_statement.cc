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
  if (!written_.emplace(column).second) return;
  columns_ += ", ";
  columns_ += QuoteIdentifier(sql_, column);
  values_ += ", ";
  if (const auto* text = std::get_if<std::string>(&value)) {
    values_ += SqlTextLiteral(*text, backslash_escapes_);
  } else if (const auto* number = std::get_if<float>(&value)) {
    if (!std::isfinite(*number)) {
      throw orsel_error(fmt::format(
          "Cannot write the value {} of tag {}: it is not a finite number.", *number, tag));
    }
    values_ += fmt::format("{}", *number);
  } else {
    values_ += "NULL";
  }
}

std::string InsertStatement::Text() const { return fmt::format("{}{})", columns_, values_); }

}  // namespace dalvex
