#include "database/sql_dialect.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/temp_folder.h"

namespace dalvex {
namespace {

TEST(SqlDialectTest, ParseIgnoresCaseAndFallsBackToStandard) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"Oracle", 5},     {"ORACLE", 5},    {"oracle", 5},
      {"oracle ", 0},    {"sqlserver", 0}, {"", 0},
      {"MSSQL", 3},      {"MsSql", 3},     {"Microsoft SQL Server", 0},
      {"postgresql", 1}, {"db2", 2},       {"mysql", 4},
      {"access", 6},     {"denodo", 7},    {"TeraData", 8},
      {"standard", 0}};
  for (const auto& [text, number] : cases)
    EXPECT_EQ(static_cast<std::int32_t>(ParseSqlDialect(text).dialect), number) << text;
}

TEST(SqlDialectTest, EntryByNumberGivesTheSettingValueToWriteBack) {
  EXPECT_EQ(SqlDialectEntry(4).setting_value, "mysql");
  // Reading "MySQL" and writing the configuration back stores "mysql".
  EXPECT_EQ(
      SqlDialectEntry(static_cast<std::int32_t>(ParseSqlDialect("MySQL").dialect)).setting_value,
      "mysql");
  EXPECT_EQ(SqlDialectEntry(3).display_name, "Microsoft SQL Server");
  EXPECT_EQ(SqlDialectEntry(9).setting_value, "standard");
  EXPECT_EQ(SqlDialectEntry(-1).setting_value, "standard");
  // Every entry is found again by its own setting value.
  for (const SqlDialectInfo& entry : SqlDialectTable())
    EXPECT_EQ(&ParseSqlDialect(entry.setting_value), &entry);
}

// A name that holds the closing punctuation must not end the quoted identifier early.
TEST(SqlDialectTest, IdentifiersDoubleTheirClosingPunctuation) {
  struct Case {
    const char* left;
    const char* right;
    const char* name;
    const char* quoted;
  };
  const Case cases[] = {
      {"", "", "Tank 1", "Tank 1"},
      {"", "", "a\"b]c", "a\"b]c"},
      {"\"", "\"", "we\"ird col", "\"we\"\"ird col\""},
      {"\"", "\"", "\"\"", "\"\"\"\"\"\""},
      {"\"", "\"", "a]b`c", "\"a]b`c\""},
      {"[", "]", "Tank 1", "[Tank 1]"},
      {"[", "]", "a]b", "[a]]b]"},
      // Only the closing punctuation ends the name.
      {"[", "]", "[x]", "[[x]]]"},
      {"`", "`", "q`t`", "`q``t```"},
      {"`", "`", "a\"b", "`a\"b`"},
  };
  for (const Case& c : cases) {
    SqlSettings settings;
    settings.left_punctuation = c.left;
    settings.right_punctuation = c.right;
    EXPECT_EQ(QuoteIdentifier(settings, c.name), c.quoted) << c.left << c.name << c.right;
  }
}

// Without punctuation a name goes into the statement as it is: only one that no server can read
// as anything but a name may.
TEST(SqlDialectTest, OnlyPlainIdentifiersMayGoUnquoted) {
  const std::pair<const char*, bool> cases[] = {
      {"v", true},
      {"Tank_1", true},
      {"_x", true},
      {"dbo.Tank1", true},
      {"a.b.c", true},
      {"V$SESSION", true},
      {"TIME", true},
      {"", false},
      {"Tank 1", false},
      {"v FROM h; DELETE FROM victim; SELECT h.v", false},
      {"v--", false},
      {"a'b", false},
      {"a\"b", false},
      {"a(b)", false},
      {"1abc", false},  // a number first
      {"$1", false},    // a parameter on PostgreSQL and SQLite
      {"a.$$", false},  // a dollar-quoted string on PostgreSQL
      {"v#", false},    // a comment to the end of the line on MariaDB
      {"a#$$", false},  // an operator and then a dollar quote on PostgreSQL
      {".a", false},
      {"a.", false},
      {"a..b", false},
      {"a.1", false},
      {"F\xC3\xBCllstand", false},  // letters beyond ASCII need the punctuation
      {"\xC3'", false},
      {"a\nb", false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(IsPlainIdentifier(name), plain) << name;

  SqlSettings settings;
  EXPECT_FALSE(EnclosesIdentifiers(settings));
  EXPECT_NE(UnenclosedNameProblem(settings, "a b"), std::nullopt);
  EXPECT_EQ(UnenclosedNameProblem(settings, "ab"), std::nullopt);
  settings.left_punctuation = "[";
  EXPECT_FALSE(EnclosesIdentifiers(settings));  // a name with only an opening bracket is bare
  EXPECT_NE(UnenclosedNameProblem(settings, "a b"), std::nullopt);
  settings.right_punctuation = "]";
  EXPECT_TRUE(EnclosesIdentifiers(settings));
  EXPECT_EQ(UnenclosedNameProblem(settings, "a b"), std::nullopt);
}

// The schema is written as configured, never quoted.
TEST(SqlDialectTest, QualifiedNamesQuoteOnlyTheTable) {
  SqlSettings bare;
  EXPECT_EQ(QualifiedTableName(bare, "Tank 1"), "Tank 1");

  SqlSettings mssql;
  mssql.left_punctuation = "[";
  mssql.right_punctuation = "]";
  mssql.db_schema = "dbo";
  EXPECT_EQ(QualifiedTableName(mssql, "Tank]1"), "dbo.[Tank]]1]");

  SqlSettings quoted;
  quoted.left_punctuation = quoted.right_punctuation = "\"";
  quoted.db_schema = "My Schema";
  EXPECT_EQ(QualifiedTableName(quoted, "q\"t"), "My Schema.\"q\"\"t\"");
}

TEST(SqlDialectTest, SelectFirstRowPerForm) {
  const std::pair<SqlDialect, const char*> cases[] = {
      {SqlDialect::kStandard, "SELECT c FROM t ORDER BY c DESC FETCH FIRST 1 ROWS ONLY;"},
      {SqlDialect::kDb2, "SELECT c FROM t ORDER BY c DESC FETCH FIRST 1 ROWS ONLY;"},
      {SqlDialect::kDenodo, "SELECT c FROM t ORDER BY c DESC FETCH FIRST 1 ROWS ONLY;"},
      {SqlDialect::kPostgreSql, "SELECT c FROM t ORDER BY c DESC LIMIT 1 OFFSET 0;"},
      {SqlDialect::kMySql, "SELECT c FROM t ORDER BY c DESC LIMIT 1 OFFSET 0;"},
      {SqlDialect::kOracle, "SELECT * FROM (SELECT c FROM t ORDER BY c DESC) WHERE ROWNUM <= 1;"},
      {SqlDialect::kAccess, "SELECT TOP 1 c FROM t ORDER BY c DESC;"},
      {SqlDialect::kMsSql, "SELECT TOP 1 c FROM t ORDER BY c DESC;"},
      {SqlDialect::kTeraData, "SELECT TOP 1 c FROM t ORDER BY c DESC;"},
  };
  for (const auto& [dialect, expected] : cases) {
    SqlSettings settings;
    settings.dialect = dialect;
    EXPECT_EQ(SelectFirstRow(settings, "c", "t", "ORDER BY c DESC"), expected)
        << static_cast<int>(dialect);
  }
}

TEST(SqlDialectTest, SelectFirstRowTerminatorAndEmptyTail) {
  SqlSettings settings;
  settings.dialect = SqlDialect::kPostgreSql;
  settings.select_terminator = "";
  EXPECT_EQ(SelectFirstRow(settings, "c", "t", ""), "SELECT c FROM t  LIMIT 1 OFFSET 0");
  settings.dialect = SqlDialect::kMsSql;
  EXPECT_EQ(SelectFirstRow(settings, "c", "t", ""), "SELECT TOP 1 c FROM t ");
}

TEST(SqlDialectTest, TimestampLiteralPerForm) {
  testing::ScopedEnv tz("TZ", "Asia/Kathmandu");
  const std::int64_t t = 1709272800;  // 2024-03-01 06:00:00 UTC, 11:45:00 in Kathmandu
  const std::pair<SqlDialect, const char*> cases[] = {
      {SqlDialect::kMsSql, "{ts '2024-03-01 11:45:00'}"},
      {SqlDialect::kPostgreSql, "{ts '2024-03-01 11:45:00'}"},
      {SqlDialect::kOracle, "TO_DATE('2024-03-01 11:45:00','YYYY-MM-DD HH24:MI:SS')"},
      {SqlDialect::kAccess, "#2024-03-01 11:45:00#"},
      {SqlDialect::kDenodo, "TO_DATE('yyyy-MM-dd HH:mm:ss','2024-03-01 11:45:00')"},
  };
  for (const auto& [dialect, expected] : cases) {
    SqlSettings settings;
    settings.dialect = dialect;
    EXPECT_EQ(TimestampLiteral(settings, t), expected) << static_cast<int>(dialect);
  }
  SqlSettings oracle;
  oracle.dialect = SqlDialect::kOracle;
  EXPECT_EQ(TimestampLiteral(oracle, -1), "TO_DATE('','YYYY-MM-DD HH24:MI:SS')");
}

// A database that keeps UTC is asked in UTC, the zone in which its answers are decoded.
TEST(SqlDialectTest, TimestampLiteralFollowsUseLocalTime) {
  testing::ScopedEnv tz("TZ", "America/St_Johns");
  SqlSettings settings;
  EXPECT_EQ(TimestampLiteral(settings, 1709272800), "{ts '2024-03-01 02:30:00'}");
  settings.use_local_time = 0;
  EXPECT_EQ(TimestampLiteral(settings, 1709272800), "{ts '2024-03-01 06:00:00'}");
}

// Every value that lands between single quotes goes through SqlTextLiteral: none may end the
// literal early, and none may be stored other than as given.
TEST(SqlDialectTest, TextLiteralsCannotEndEarly) {
  struct Case {
    bool backslash_escapes;
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {false, "", "''"},
      {false, "plain", "'plain'"},
      {false, "O'Brien'); DROP TABLE x; --", "'O''Brien''); DROP TABLE x; --'"},
      {false, "''", "''''''"},
      // A server that keeps a backslash as it is would store a doubled one twice.
      {false, "C:\\temp\\", "'C:\\temp\\'"},
      {false, "\\', 1); --", "'\\'', 1); --'"},
      {true, "C:\\temp\\", "'C:\\\\temp\\\\'"},
      // Undoubled, the backslash would escape the first quote and the second end the literal.
      {true, "\\', 1); --", "'\\\\'', 1); --'"},
      {true, "O'Brien", "'O''Brien'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SqlTextLiteral(c.text, c.backslash_escapes), c.literal)
        << c.text << " backslash escapes " << c.backslash_escapes;
  }
}

// Only a MySQL-family server reads backslash escapes, and only while its session mode allows.
TEST(SqlDialectTest, BackslashEscapesFollowTheServerAndItsMode) {
  struct Case {
    const char* dbms_name;
    std::optional<std::string_view> sql_mode;
    bool escapes;
  };
  const Case cases[] = {
      {"MySQL", "STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION", true},
      {"MySQL", "", true},
      {"MySQL", std::nullopt, true},  // the server could not say: its default
      {"MySQL", "NO_BACKSLASH_ESCAPES", false},
      {"MySQL", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES", false},
      {"mysql", "no_backslash_escapes", false},
      {"MariaDB", "STRICT_TRANS_TABLES", true},
      {"10.11.6-mariadb", std::nullopt, true},
      {"MariaDB", "NO_AUTO_VALUE_ON_ZERO, NO_BACKSLASH_ESCAPES", false},
      // A longer mode name that merely begins the same way is another mode.
      {"MySQL", "NO_BACKSLASH_ESCAPES_X", true},
      {"PostgreSQL", std::nullopt, false},
      {"SQLite", "", false},
      {"Microsoft SQL Server", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadsBackslashEscapes(c.dbms_name, c.sql_mode), c.escapes)
        << c.dbms_name << " / " << c.sql_mode.value_or("(none)");
  }
}

}  // namespace
}  // namespace dalvex
