#include "database/sql_dialect.h"

#include <gtest/gtest.h>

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

TEST(SqlDialectTest, IdentifiersAndQualifiedNames) {
  SqlSettings bare;
  EXPECT_EQ(QuoteIdentifier(bare, "Tank 1"), "Tank 1");
  EXPECT_EQ(QualifiedTableName(bare, "Tank 1"), "Tank 1");

  SqlSettings mssql;
  mssql.left_punctuation = "[";
  mssql.right_punctuation = "]";
  mssql.db_schema = "dbo";
  EXPECT_EQ(QuoteIdentifier(mssql, "Tank 1"), "[Tank 1]");
  EXPECT_EQ(QualifiedTableName(mssql, "Tank 1"), "dbo.[Tank 1]");
  // The name is not escaped: punctuation inside it stays as it is.
  EXPECT_EQ(QuoteIdentifier(mssql, "a]b"), "[a]b]");

  SqlSettings quoted;
  quoted.left_punctuation = quoted.right_punctuation = "\"";
  quoted.db_schema = "My Schema";
  EXPECT_EQ(QualifiedTableName(quoted, "t"), "My Schema.\"t\"");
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
// literal early.
TEST(SqlDialectTest, TextLiteralsCannotEndEarly) {
  struct Case {
    SqlDialect dialect;
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {SqlDialect::kMsSql, "", "''"},
      {SqlDialect::kMsSql, "plain", "'plain'"},
      {SqlDialect::kMsSql, "O'Brien'); DROP TABLE x; --", "'O''Brien''); DROP TABLE x; --'"},
      {SqlDialect::kPostgreSql, "''", "''''''"},
      // Only MySQL reads a backslash as an escape by default: elsewhere it stays as it is.
      {SqlDialect::kPostgreSql, "C:\\temp\\", "'C:\\temp\\'"},
      {SqlDialect::kMySql, "C:\\temp\\", "'C:\\\\temp\\\\'"},
      {SqlDialect::kMySql, "\\', 1); --", "'\\\\'', 1); --'"},
  };
  for (const Case& c : cases) {
    SqlSettings settings;
    settings.dialect = c.dialect;
    EXPECT_EQ(SqlTextLiteral(settings, c.text), c.literal) << c.text;
  }
}

}  // namespace
}  // namespace dalvex
