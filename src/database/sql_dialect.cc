/*
 * Builds the SQL that differs between products from one constant table of nine dialects, each
 * pairing a setting value and display name with a first-row form and a timestamp form. Lookups by
 * setting text or by enum number scan the table and fall back to its first entry, the standard
 * dialect. The other helpers quote or check identifiers, qualify tables, cut a query to one row,
 * write timestamp and string literals, and decide from the server name and sql_mode whether
 * backslashes escape.
 */
#include "database/sql_dialect.h"

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "database/time_format.h"
#include "platform/lenient_text.h"

namespace dalvex {
namespace {

// Entries are not in enum order; lookups match by value, so only the standard entry must stay
// first for StandardEntry.
constexpr std::array<SqlDialectInfo, 9> kDialects{{
    {SqlDialect::kStandard, "standard", "Standard", FirstRowForm::kFetchFirst,
     TimestampForm::kEscape},
    {SqlDialect::kDb2, "db2", "IBM DB2", FirstRowForm::kFetchFirst, TimestampForm::kEscape},
    {SqlDialect::kDenodo, "denodo", "Denodo", FirstRowForm::kFetchFirst, TimestampForm::kDenodo},
    {SqlDialect::kPostgreSql, "postgresql", "PostgreSQL", FirstRowForm::kLimit,
     TimestampForm::kEscape},
    {SqlDialect::kMySql, "mysql", "MySQL", FirstRowForm::kLimit, TimestampForm::kEscape},
    {SqlDialect::kOracle, "oracle", "Oracle", FirstRowForm::kRowNumber, TimestampForm::kOracle},
    {SqlDialect::kAccess, "access", "Microsoft Access", FirstRowForm::kTop, TimestampForm::kAccess},
    {SqlDialect::kMsSql, "mssql", "Microsoft SQL Server", FirstRowForm::kTop,
     TimestampForm::kEscape},
    {SqlDialect::kTeraData, "teradata", "TeraData", FirstRowForm::kTop, TimestampForm::kEscape},
}};

const SqlDialectInfo& StandardEntry() { return kDialects[0]; }

}  // namespace

std::span<const SqlDialectInfo> SqlDialectTable() { return kDialects; }

const SqlDialectInfo& ParseSqlDialect(std::string_view text) {
  for (const SqlDialectInfo& entry : kDialects) {
    if (EqualsIgnoringCase(text, entry.setting_value)) return entry;
  }
  return StandardEntry();
}

const SqlDialectInfo& SqlDialectEntry(std::int32_t number) {
  for (const SqlDialectInfo& entry : kDialects) {
    if (static_cast<std::int32_t>(entry.dialect) == number) return entry;
  }
  return StandardEntry();
}

std::string QuoteIdentifier(const SqlSettings& settings, std::string_view name) {
  const std::string_view right = settings.right_punctuation;
  std::string quoted = settings.left_punctuation;
  quoted.reserve(quoted.size() + name.size() + right.size() + 2);
  // An empty right punctuation skips the doubling and the name goes in bare. Example with "[" and
  // "]": "a]b" finds "]" at 1, appends "a]" plus another "]", leaves "b", and ends as "[a]]b]".
  while (!right.empty()) {
    const std::size_t at = name.find(right);
    if (at == std::string_view::npos) break;
    quoted.append(name.substr(0, at + right.size())).append(right);
    name.remove_prefix(at + right.size());
  }
  quoted.append(name).append(right);
  return quoted;
}

bool EnclosesIdentifiers(const SqlSettings& settings) {
  return !settings.left_punctuation.empty() && !settings.right_punctuation.empty();
}

bool IsPlainIdentifier(std::string_view name) {
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // part_begins is true at the start and after each ".", so each part must open with a letter or
  // "_"; "a..b", "$x" and "a." fail, and an empty name returns false.
  bool part_begins = true;
  for (const char c : name) {
    if (part_begins) {
      if (!is_letter(c) && c != '_') return false;
      part_begins = false;
    } else if (c == '.') {
      part_begins = true;
    } else if (!is_letter(c) && !is_digit(c) && c != '_' && c != '$') {
      return false;
    }
  }
  return !part_begins;  // neither empty nor ending in "."
}

std::optional<std::string> UnenclosedNameProblem(const SqlSettings& settings,
                                                 std::string_view name) {
  // Enclosing punctuation lets any name through, since QuoteIdentifier doubles the closing mark.
  if (EnclosesIdentifiers(settings) || IsPlainIdentifier(name)) return std::nullopt;
  return "is not a plain SQL identifier (ASCII letters, digits, _ and $, beginning with a letter "
         "or _, parts joined by .), and no LeftPunctuation and RightPunctuation are set to "
         "enclose it";
}

std::string QualifiedTableName(const SqlSettings& settings, std::string_view table) {
  if (settings.db_schema.empty()) return QuoteIdentifier(settings, table);
  return fmt::format("{}.{}", settings.db_schema, QuoteIdentifier(settings, table));
}

std::string SelectFirstRow(const SqlSettings& settings, std::string_view select_list,
                           std::string_view from, std::string_view tail) {
  // Going through SqlDialectEntry means a dialect number absent from the table gets the standard
  // FETCH FIRST form.
  const FirstRowForm form = SqlDialectEntry(static_cast<std::int32_t>(settings.dialect)).first_row;
  std::string_view prefix, top, limit, fetch;
  switch (form) {
    case FirstRowForm::kRowNumber:
      prefix = "SELECT * FROM (";
      fetch = ") WHERE ROWNUM <= 1";
      break;
    case FirstRowForm::kTop:
      top = " TOP 1";
      break;
    case FirstRowForm::kLimit:
      limit = " LIMIT 1 OFFSET 0";
      break;
    case FirstRowForm::kFetchFirst:
      fetch = " FETCH FIRST 1 ROWS ONLY";
      break;
  }
  // Each form fills only its own slots and leaves the others empty. Oracle with list "x", from "t"
  // and tail "WHERE y=1" yields "SELECT * FROM (SELECT x FROM t WHERE y=1) WHERE ROWNUM <= 1;",
  // the TOP form "SELECT TOP 1 x FROM t WHERE y=1;".
  return fmt::format("{}SELECT{} {} FROM {} {}{}{}{}", prefix, top, select_list, from, tail, limit,
                     fetch, settings.select_terminator);
}

std::string TimestampLiteral(const SqlSettings& settings, std::int64_t seconds) {
  const std::string text = settings.use_local_time != 0 ? FormatLocalTime(seconds, kDateTimePattern)
                                                        : FormatUtcTime(seconds, kDateTimePattern);
  switch (SqlDialectEntry(static_cast<std::int32_t>(settings.dialect)).timestamp) {
    case TimestampForm::kOracle:
      return fmt::format("TO_DATE('{}','YYYY-MM-DD HH24:MI:SS')", text);
    case TimestampForm::kAccess:
      return fmt::format("#{}#", text);
    case TimestampForm::kDenodo:
      return fmt::format("TO_DATE('yyyy-MM-dd HH:mm:ss','{}')", text);
    case TimestampForm::kEscape:
      break;
  }
  // The ODBC escape form; the doubled braces in the format string print single ones, giving {ts
  // '...'} around the text.
  return fmt::format("{{ts '{}'}}", text);
}

bool IsMySqlFamily(std::string_view dbms_name) {
  return ContainsIgnoringCase(dbms_name, "mysql") || ContainsIgnoringCase(dbms_name, "mariadb");
}

bool ReadsBackslashEscapes(std::string_view dbms_name, std::optional<std::string_view> sql_mode) {
  if (!IsMySqlFamily(dbms_name)) return false;
  if (!sql_mode) return true;
  // Splits on commas, trims each entry and compares ignoring case, so "STRICT_TRANS_TABLES,
  // no_backslash_escapes" turns escapes off; an empty list leaves them on.
  for (std::string_view modes = *sql_mode; !modes.empty();) {
    const std::size_t comma = modes.find(',');
    const std::string_view mode = modes.substr(0, comma);
    if (EqualsIgnoringCase(TrimWhiteSpace(mode), "NO_BACKSLASH_ESCAPES")) return false;
    if (comma == std::string_view::npos) break;
    modes.remove_prefix(comma + 1);
  }
  return true;
}

std::string SqlTextLiteral(std::string_view text, bool backslash_escapes) {
  std::string literal;
  literal.reserve(text.size() + 2);
  literal += '\'';
  for (const char c : text) {
    // A quote, or a backslash while escapes are on, is appended twice: it's becomes 'it''s', and
    // a\b becomes 'a\\b' only with escapes.
    if (c == '\'' || (backslash_escapes && c == '\\')) literal += c;
    literal += c;
  }
  literal += '\'';
  return literal;
}

}  // namespace dalvex
