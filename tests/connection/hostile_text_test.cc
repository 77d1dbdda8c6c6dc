// Values and names made of the characters that SQL gives a meaning to: each reaches the database
// and comes back exactly as the host gave it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

class HostileTextTest : public ConnectionTest {
 protected:
  // `name` between double quotes, as every kind reads it in set-up statements.
  static std::string Quoted(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) quoted.append(c == '"' ? 2 : 1, c);
    return quoted + "\"";
  }
};
DALVEX_ON_BOTH_DATABASES(HostileTextTest);

// The server, not the dialect, decides whether a backslash in a literal is an escape: SQLite and
// PostgreSQL keep it as it is, also under "mysql"; MariaDB reads it as an escape unless its
// sql_mode holds NO_BACKSLASH_ESCAPES. A doubled backslash where it is no escape would be stored
// as two, a single one where it is would escape the next character.
TEST_P(HostileTextTest, TextsComeBackByteExactWhateverTheDialect) {
  struct TextCase {
    const char* text;
    const char* literal;
    const char* escaped_literal = nullptr;  // where backslashes escape; nullptr: the same
  };
  const TextCase cases[] = {
      {R"(C:\dir\file)", R"('C:\dir\file')", R"('C:\\dir\\file')"},
      {"trailing\\", "'trailing\\'", "'trailing\\\\'"},
      {R"(\', 1); --)", R"('\'', 1); --')", R"('\\'', 1); --')"},
      {"O'Brien", "'O''Brien'"},
      {"a -- b; DROP TABLE \"H\";", "'a -- b; DROP TABLE \"H\";'"},
      {"line 1\nline 2\r\n\tend", "'line 1\nline 2\r\n\tend'"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
       "'Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80'"},
  };
  struct ServerMode {
    const char* sql_mode;  // added to the session's; "" leaves the server's
    bool escapes;
  };
  std::vector<ServerMode> modes{{"", db_->is_mariadb()}};
  if (db_->is_mariadb()) modes.push_back({"NO_BACKSLASH_ESCAPES", false});
  db_->Execute({R"(CREATE TABLE "H" ("TIME" TIMESTAMP, "Txt" VARCHAR(200)))"});
  for (const ServerMode& mode : modes) {
    for (const char* dialect : {"mysql", "postgresql"}) {
      SCOPED_TRACE(fmt::format("{} {}", dialect, mode.sql_mode));
      db_->Execute({R"(DELETE FROM "H")"});
      DataSource source(*db_);
      if (*mode.sql_mode != '\0') source.Set("DSN", db_->WithSqlMode(mode.sql_mode));
      source.Set("SqlDialect", dialect);
      source.Set("Tables", "H");
      ASSERT_EQ(source.Open(), ORSEL2_OK);
      const std::vector<orsel2_tag> tags{source.Tag("H", "Txt")};
      std::vector<Row> written;
      for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TextCase& c = cases[i];
        SCOPED_TRACE(c.text);
        const std::int32_t time = kT0 + static_cast<std::int32_t>(i) * 60;
        source.ClearLog();
        EXPECT_EQ(source.Write(tags, time, {S(c.text)}), ORSEL2_OK);
        const char* literal = mode.escapes && c.escaped_literal ? c.escaped_literal : c.literal;
        EXPECT_EQ(source.Messages("Executing query: "),
                  Names{db_->Requote(
                      fmt::format(R"(INSERT INTO {} ("TIME", "Txt") VALUES ({{ts '{}'}}, {}))",
                                  db_->Table("H"), UtcText(time), literal))});
        written.push_back({S(c.text)});
      }
      EXPECT_EQ(source.ReadHistory(tags, kT0, 60, static_cast<std::uint32_t>(written.size())),
                written);
    }
  }
}

// Every name of the statements (tables, columns, the time column, the lookup table and its
// fields) holds the punctuation that would end it if it were not doubled.
TEST_P(HostileTextTest, NamesHoldingThePunctuationAreReadAndWritten) {
  struct NameCase {
    const char* left;
    const char* right;
    const char* inner;  // put inside every name
    bool on_postgres;
    const char* mariadb_sql_mode;  // added to the session's; nullptr: not on MariaDB
  };
  const NameCase cases[] = {
      // MariaDB reads double quotes around names only in ANSI_QUOTES mode.
      {"\"", "\"", "\"", true, "ANSI_QUOTES"},
      {"`", "`", "`", false, ""},  // SQLite also reads names between backticks
      // SQLite ends a bracketed name at its first "]" and has no escape for one: inside, only the
      // opening bracket, which must stay single.
      {"[", "]", "[", false, nullptr},
  };
  for (const NameCase& c : cases) {
    if (db_->is_postgres() && !c.on_postgres) continue;
    if (db_->is_mariadb() && c.mariadb_sql_mode == nullptr) continue;
    SCOPED_TRACE(fmt::format("{}{}{}", c.left, c.inner, c.right));
    const auto name = [&](std::string_view pattern) {
      return fmt::format(fmt::runtime(pattern), c.inner);
    };
    const std::string table = name("q{}t");
    const std::string column = name("we{}ird col");
    const std::string time = name("Ti{}me");
    const std::string lookup = name("Look{}up");
    db_->Execute({
        fmt::format("CREATE TABLE {} ({} TIMESTAMP, {} FLOAT)", Quoted(table), Quoted(time),
                    Quoted(column)),
        fmt::format("INSERT INTO {} VALUES ('2024-03-01 00:00:00', 1)", Quoted(table)),
        fmt::format("INSERT INTO {} VALUES ('2024-03-01 00:01:00', 2)", Quoted(table)),
        fmt::format("CREATE TABLE {} ({} VARCHAR(40), {} VARCHAR(40), {} VARCHAR(40), {} INTEGER)",
                    Quoted(lookup), Quoted(name("Tag{}Name")), Quoted(name("H{}Table")),
                    Quoted(name("H{}Column")), Quoted(name("Write{}able"))),
        fmt::format("INSERT INTO {} VALUES ('Looked up', '{}', '{}', 1)", Quoted(lookup), table,
                    column),
    });
    DataSource source(*db_);
    if (db_->is_mariadb() && *c.mariadb_sql_mode != '\0') {
      source.Set("DSN", db_->WithSqlMode(c.mariadb_sql_mode));
    }
    source.Set("LeftPunctuation", c.left);
    source.Set("RightPunctuation", c.right);
    source.Set("TimeField", time);
    source.Set("Tables", table);
    source.Set("LookupTable", lookup);
    source.Set("TagNameField", name("Tag{}Name"));
    source.Set("HDBTableField", name("H{}Table"));
    source.Set("HDBTagField", name("H{}Column"));
    source.Set("WriteableField", name("Write{}able"));
    ASSERT_EQ(source.Open(), ORSEL2_OK);
    EXPECT_EQ(source.TagNames(table), (Names{time, column}));
    EXPECT_EQ(source.TagNames("ODBCProcess"), Names{"Looked up"});
    const orsel2_tag direct = source.Tag(table, column);
    const orsel2_tag looked_up = source.Tag("ODBCProcess", "Looked up");

    // Both tags name one column, which the select list then holds twice.
    EXPECT_EQ(source.ReadCurrent({source.Tag(table, time), direct, looked_up}),
              (Row{S("2024-03-01 00:01:00"), F(2), F(2)}));
    EXPECT_EQ(source.ReadHistory({direct}, kT0, 60, 2), (std::vector<Row>{{F(1)}, {F(2)}}));
    EXPECT_EQ(source.Write({direct}, kT0 + 120, {F(3)}), ORSEL2_OK);
    EXPECT_EQ(source.Write({looked_up}, kT0 + 180, {F(4)}), ORSEL2_OK);
    EXPECT_EQ(source.ReadHistory({direct, looked_up}, kT0, 60, 4),
              (std::vector<Row>{{F(1), F(1)}, {F(2), F(2)}, {F(3), F(3)}, {F(4), F(4)}}));
    EXPECT_EQ(source.ReadCurrent({looked_up}), Row{F(4)});
  }
}

}  // namespace
}  // namespace dalvex::testing
