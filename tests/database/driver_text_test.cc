// Text in statements and catalog arguments reaches each driver unchanged, whichever calls the
// driver offers: the SQLite driver has only the narrow ones, psqlODBC and the MariaDB driver the
// wide ones too.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlext.h>

#include <optional>
#include <string>

#include "common/orsel_error.h"
#include "database/column_catalog.h"
#include "database/field_readers.h"
#include "database/result_set.h"
#include "database/session.h"
#include "database/sql_dialect.h"
#include "database_test_support.h"
#include "platform/loaded_library.h"

namespace dalvex {
namespace {

class DriverTextTest : public testing::EveryDatabaseTest {};
DALVEX_ON_EVERY_DATABASE(DriverTextTest);

TEST_P(DriverTextTest, TextsWrittenAsLiteralsReadBackByteForByte) {
  struct Case {
    const char* text;
    int characters;  // as the database counts them: proves the stored form, not just a round trip
  };
  static_assert(sizeof("\u00fc") == 3, "narrow literals must be UTF-8");
  const Case cases[] = {
      {"plain ASCII", 11},
      {"Gr\u00fc\u00dfe", 5},              // "Grüße", beyond ASCII in Latin-1
      {"\u03a9mega \u2265 5 \u20ac", 11},  // "Ωmega ≥ 5 €", beyond Latin-1
      {"\U0001F600", 1},                   // "😀", four bytes, a surrogate pair
      {"O'Brien's \u00e9t\u00e9", 13},     // quotes doubled in the literal
      {"C:\\new\\table", 12},              // backslashes doubled where the server escapes
  };
  Session& session = db_->session();
  const auto literal = [&session](std::string_view text) {
    return SqlTextLiteral(text, session.BackslashEscapes());
  };
  // MariaDB's LENGTH counts bytes.
  const char* length = db_->is_mariadb() ? "CHAR_LENGTH" : "LENGTH";
  session.ExecuteSQL("CREATE TABLE texts (id INTEGER, v VARCHAR(100))");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    session.ExecuteSQL(fmt::format("INSERT INTO texts VALUES ({}, {})", i, literal(cases[i].text)));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    ResultSet result(session);
    // The literal in the query itself must also arrive unchanged to find its row.
    ASSERT_TRUE(result.Open(fmt::format("SELECT id, v, {}(v) FROM texts WHERE v = {}", length,
                                        literal(cases[i].text))));
    ASSERT_FALSE(result.IsEOF());
    EXPECT_EQ(ReadFieldInt(result, 0), static_cast<int>(i));
    EXPECT_EQ(ReadFieldText(result, 1), cases[i].text);
    EXPECT_EQ(ReadFieldInt(result, 2), cases[i].characters);
    result.MoveNext();
    EXPECT_TRUE(result.IsEOF());
  }
}

// Quotes are doubled on the UTF-8 text: a conversion that dropped an ill-formed byte together
// with the quote after it would end the literal early, as here, where the rest would delete the
// rows of "victim". Such a statement is refused before the driver sees any of it, and the
// session stays usable.
TEST_P(DriverTextTest, TextsThatCannotReachTheDriverAsWrittenAreRefused) {
  Session& session = db_->session();
  session.ExecuteSQL("CREATE TABLE victim (x INTEGER)");
  session.ExecuteSQL("INSERT INTO victim VALUES (1)");
  session.ExecuteSQL("CREATE TABLE texts (v VARCHAR(100))");
  const std::string statements[] = {
      "INSERT INTO texts VALUES (" +
          SqlTextLiteral("\xC3'); DELETE FROM victim; --", session.BackslashEscapes()) + ")",
      "INSERT INTO texts VALUES ('a\xFF"
      "b')",
      "INSERT INTO texts VALUES ('ab\xC3')",
      // The driver would read only up to the NUL.
      std::string("INSERT INTO texts VALUES ('a") + '\0' + "'); DELETE FROM victim; --')",
  };
  const auto count = [&session](const char* table) {
    ResultSet result(session);
    EXPECT_TRUE(result.Open(fmt::format("SELECT COUNT(*) FROM {}", table)));
    return ReadFieldInt(result, 0);
  };
  for (const std::string& statement : statements) {
    SCOPED_TRACE(statement);
    EXPECT_THROW(session.ExecuteSQL(statement), orsel_error);
    ResultSet result(session);
    EXPECT_THROW(result.Open(statement), orsel_error);
    EXPECT_TRUE(session.IsOpen());
  }
  EXPECT_EQ(count("victim"), 1);
  EXPECT_EQ(count("texts"), 0);

  // Catalog names and connection strings go the same way.
  CColumns columns(session);
  EXPECT_THROW(columns.Open(std::nullopt, std::nullopt, "texts\xC3", std::nullopt), orsel_error);
  Session other;
  EXPECT_THROW(other.Open(db_->connection_string() + ";Pwd=\xFF"), orsel_error);
  EXPECT_FALSE(other.IsOpen());
}

TEST_P(DriverTextTest, NarrowCallsOnlyForADriverWithoutWideOnes) {
  // The SQLite driver exports no wide functions.
  const bool narrow = db_->kind() == testing::TestDatabase::Kind::kSqlite;
  Session session;
  EXPECT_FALSE(session.NarrowStatements());
  ASSERT_TRUE(session.Open(db_->connection_string()));
  EXPECT_EQ(session.NarrowStatements(), narrow);
  session.Close();
  EXPECT_FALSE(session.NarrowStatements());
  ASSERT_TRUE(session.Open(db_->connection_string()));
  EXPECT_EQ(session.NarrowStatements(), narrow);
}

TEST_P(DriverTextTest, LoadedLibraryExportsLooksOnlyAtTheDriverItself) {
  // The driver is loaded now; it names itself by the end of its file name.
  const std::string driver = db_->session().GetInfoText(SQL_DRIVER_NAME);
  // A function of a library the driver depends on, which dlsym on the driver would also find.
  const char* dependency_symbol = db_->is_postgres()  ? "PQconnectdb"
                                  : db_->is_mariadb() ? "mysql_real_connect"
                                                      : "sqlite3_open";
  const bool wide = db_->kind() != testing::TestDatabase::Kind::kSqlite;
  const struct {
    std::string suffix;
    const char* symbol;
    std::optional<bool> expected;
  } cases[] = {
      {driver, "SQLExecDirect", true},     {driver, "SQLExecDirectW", wide},
      {driver, dependency_symbol, false},  {"no-such-driver.so", "SQLExecDirect", std::nullopt},
      {"", "SQLExecDirect", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix + " " + c.symbol);
    EXPECT_EQ(platform::LoadedLibraryExports(c.suffix, c.symbol), c.expected);
  }
}

}  // namespace
}  // namespace dalvex
