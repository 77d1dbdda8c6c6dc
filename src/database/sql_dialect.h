// The pieces of SQL that differ between database products.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dalvex {

// The configuration holds the number; the file holds the setting value.
enum class SqlDialect : std::int32_t {
  kStandard = 0,
  kPostgreSql = 1,
  kDb2 = 2,
  kMsSql = 3,
  kMySql = 4,
  kOracle = 5,
  kAccess = 6,
  kDenodo = 7,
  kTeraData = 8,
};

inline constexpr SqlDialect kDefaultSqlDialect = SqlDialect::kMsSql;

// How a query is cut to its first row.
enum class FirstRowForm { kFetchFirst, kLimit, kRowNumber, kTop };
// How a point in time is written as a literal.
enum class TimestampForm { kEscape, kOracle, kAccess, kDenodo };

struct SqlDialectInfo {
  SqlDialect dialect;
  std::string_view setting_value;  // as written in the configuration file, e.g. "mssql"
  std::string_view display_name;   // e.g. "Microsoft SQL Server"
  FirstRowForm first_row;
  TimestampForm timestamp;
};

// The nine dialects in lookup order.
std::span<const SqlDialectInfo> SqlDialectTable();

// The entry whose setting value equals `text` ignoring case; "standard" when none does.
const SqlDialectInfo& ParseSqlDialect(std::string_view text);
// The entry of that number; "standard" when there is none.
const SqlDialectInfo& SqlDialectEntry(std::int32_t number);

// The settings that shape every statement, as the configuration holds them.
struct SqlSettings {
  SqlDialect dialect = kDefaultSqlDialect;
  std::string left_punctuation;
  std::string right_punctuation;
  std::string db_schema;
  std::string select_terminator = ";";
  // Non-zero: times in the database are local time; zero: UTC.
  std::int32_t use_local_time = 1;
};

// The name between the configured punctuation. Each occurrence of the right punctuation inside
// the name is doubled, the one escape that ", ] and ` share, so that no name can end the quoted
// identifier early.
std::string QuoteIdentifier(const SqlSettings& settings, std::string_view name);

// Whether identifiers are enclosed: both LeftPunctuation and RightPunctuation are set. Without
// them, names go into statements as they are, and only a plain identifier may go there.
bool EnclosesIdentifiers(const SqlSettings& settings);

// Whether `name` is a plain SQL identifier, which no server can read as anything but a name:
// one or more parts joined by ".", each an ASCII letter or "_" followed by ASCII letters,
// digits, "_" and "$". Left out on purpose: "#", which begins a comment on MySQL and MariaDB
// and is an operator on PostgreSQL, and "$" at the start of a part, which begins a parameter
// or a dollar-quoted string there.
bool IsPlainIdentifier(std::string_view name);

// Why `name` may not stand in a statement: a phrase to follow the name, "is not a plain SQL
// identifier (...), and no LeftPunctuation and RightPunctuation are set to enclose it".
// Nothing when it may: the punctuation encloses it, or it is a plain identifier.
std::optional<std::string> UnenclosedNameProblem(const SqlSettings& settings,
                                                 std::string_view name);

// "schema.<quoted table>" when a schema is set (the schema itself is never quoted), else the
// quoted table.
std::string QualifiedTableName(const SqlSettings& settings, std::string_view table);

// A complete SELECT (with the terminator) that yields at most the first row of
// "SELECT <select_list> FROM <from> <tail>".
std::string SelectFirstRow(const SqlSettings& settings, std::string_view select_list,
                           std::string_view from, std::string_view tail);

// A literal for `seconds` since 1970, in the zone in which values of the database are decoded:
// local time when use_local_time is non-zero, else UTC. A negative time leaves the text empty.
std::string TimestampLiteral(const SqlSettings& settings, std::int64_t seconds);

// Whether `dbms_name`, a driver's SQL_DBMS_NAME, names a MySQL-family server: it contains
// "MySQL" or "MariaDB", in any letter case.
bool IsMySqlFamily(std::string_view dbms_name);

// Whether the server named `dbms_name` reads a backslash in a string literal as an escape: a
// MySQL-family server whose session sql_mode lacks NO_BACKSLASH_ESCAPES. `sql_mode` is that
// comma-separated list, or nothing when the server could not be asked, which counts as the
// server's default (escapes on). Every other server keeps a backslash as it is.
bool ReadsBackslashEscapes(std::string_view dbms_name, std::optional<std::string_view> sql_mode);

// `text` as a string literal: between single quotes, each quote inside doubled, so that no value
// can end the literal early and change the statement. With `backslash_escapes` (the answer of
// the connected server, see Session::BackslashEscapes) each backslash is doubled too; elsewhere
// a doubled backslash would be stored as two.
std::string SqlTextLiteral(std::string_view text, bool backslash_escapes);

}  // namespace dalvex
