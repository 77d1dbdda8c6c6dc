// The statements each dialect sends, as the Debug entries show them, and that they run where
// the dialect fits the database.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

class SqlTextTest : public ConnectionTest {};
DALVEX_ON_EVERY_DATABASE(SqlTextTest);

// One SqlDialect setting and the two statements it is expected to log for "T". A runs_on_* flag
// says whether reads succeed on that kind; on the other kinds the read returns ORSEL2_FAILED but
// still logs its statement.
struct DialectCase {
  const char* dialect;     // "" leaves the default
  const char* terminator;  // of SELECT statements
  bool qualify;            // DBSchema set: the database's schema, "main" on SQLite
  bool runs_on_sqlite, runs_on_postgres, runs_on_mariadb;
  // {q} is the table as named, {t} the terminator.
  const char* current;
  // The statement that ReadHistory logs for the newest row at or before the start time. In the
  // patterns, {{ts ...}} is fmt's escape for a literal brace, which gives the ODBC escape {ts
  // '...'}.
  const char* initial;
};

TEST_P(SqlTextTest, EachDialectCutsToTheFirstRowItsOwnWay) {
  // There are two rows one minute apart, so the newest row (A=2) differs from the newest row at or
  // before kT0 (A=1).
  db_->Execute({R"(CREATE TABLE "T" ("TIME" TIMESTAMP, "A" FLOAT))",
                R"(INSERT INTO "T" VALUES ('2024-03-01 00:00:00', 1))",
                R"(INSERT INTO "T" VALUES ('2024-03-01 00:01:00', 2))"});
  // The default dialect writes TOP 1, which none of the three kinds accepts. "PostgreSQL" and
  // "postgresql" both log LIMIT 1 OFFSET 0. The second of these also drops the terminator and the
  // schema. "standard" writes FETCH FIRST, which fails only on SQLite.
  const DialectCase cases[] = {
      {"", ";", true, false, false, false,
       R"(SELECT TOP 1 {q}."TIME", {q}."A" FROM {q} WHERE {q}."TIME" IS NOT NULL)"
       R"( ORDER BY {q}."TIME" DESC{t})",
       R"(SELECT TOP 1 {q}."TIME", {q}."A" FROM {q} WHERE {q}."TIME" IS NOT NULL)"
       R"( AND {q}."TIME" <= {{ts '2024-03-01 00:00:00'}} ORDER BY {q}."TIME" DESC{t})"},
      {"PostgreSQL", ";", true, true, true, true,
       R"(SELECT {q}."TIME", {q}."A" FROM {q} WHERE {q}."TIME" IS NOT NULL)"
       R"( ORDER BY {q}."TIME" DESC LIMIT 1 OFFSET 0{t})",
       R"(SELECT {q}."TIME", {q}."A" FROM {q} WHERE {q}."TIME" IS NOT NULL)"
       R"( AND {q}."TIME" <= {{ts '2024-03-01 00:00:00'}} ORDER BY {q}."TIME" DESC)"
       R"( LIMIT 1 OFFSET 0{t})"},
      {"postgresql", "", false, true, true, true,
       R"(SELECT {q}."TIME", {q}."A" FROM {q} WHERE {q}."TIME" IS NOT NULL)"
       R"( ORDER BY {q}."TIME" DESC LIMIT 1 OFFSET 0{t})",
       R"(SELECT {q}."TIME", {q}."A" FROM {q} WHERE {q}."TIME" IS NOT NULL)"
       R"( AND {q}."TIME" <= {{ts '2024-03-01 00:00:00'}} ORDER BY {q}."TIME" DESC)"
       R"( LIMIT 1 OFFSET 0{t})"},
      {"standard", ";", true, false, true, true,
       R"(SELECT {q}."TIME", {q}."A" FROM {q} WHERE {q}."TIME" IS NOT NULL)"
       R"( ORDER BY {q}."TIME" DESC FETCH FIRST 1 ROWS ONLY{t})",
       R"(SELECT {q}."TIME", {q}."A" FROM {q} WHERE {q}."TIME" IS NOT NULL)"
       R"( AND {q}."TIME" <= {{ts '2024-03-01 00:00:00'}} ORDER BY {q}."TIME" DESC)"
       R"( FETCH FIRST 1 ROWS ONLY{t})"},
  };
  for (const DialectCase& c : cases) {
    SCOPED_TRACE(
        fmt::format("dialect '{}' terminator '{}' qualify {}", c.dialect, c.terminator, c.qualify));
    // The schema is empty when the case does not qualify. SQLite has no schema of its own, so it
    // uses "main". A PostgreSQL schema t42_0 makes q equal t42_0."T", and on MariaDB q is
    // t42_0.`T`.
    const std::string schema = !c.qualify ? "" : db_->schema().empty() ? "main" : db_->schema();
    // Without a schema the search path finds the table on PostgreSQL.
    const std::string q = (schema.empty() ? "" : schema + ".") + db_->Quote("T");
    // fmt::runtime is needed because the pattern is not a compile-time string. After the braces
    // are filled, Requote swaps the double quotes outside literals for this kind's quote.
    const auto text = [&](const char* pattern) {
      return db_->Requote(
          fmt::format(fmt::runtime(pattern), fmt::arg("q", q), fmt::arg("t", c.terminator)));
    };
    const bool runs = db_->is_postgres()  ? c.runs_on_postgres
                      : db_->is_mariadb() ? c.runs_on_mariadb
                                          : c.runs_on_sqlite;

    DataSource source(*db_);
    source.Set("SqlDialect", c.dialect);
    source.Set("SelectStatementTerminator", c.terminator);
    source.Set("DBSchema", schema);
    // Unquoted, a schema-less catalog on PostgreSQL would also list "T" of other schemas.
    source.Set("Tables", db_->is_postgres() && !c.qualify ? "" : "T");
    source.Set("LookupTable", "");
    if (db_->is_postgres() && !c.qualify) {
      db_->Execute({R"(CREATE TABLE "Lookup" ("N" VARCHAR(9), "TB" VARCHAR(9), "C" VARCHAR(9),)"
                    R"( "W" INTEGER))",
                    R"(INSERT INTO "Lookup" VALUES ('A', 'T', 'A', 1))"});
      source.Set("LookupTable", "Lookup");
      source.Set("TagNameField", "N");
      source.Set("HDBTableField", "TB");
      source.Set("HDBTagField", "C");
      source.Set("WriteableField", "W");
    }
    ASSERT_EQ(source.Open(), ORSEL2_OK);
    // With the lookup table the tag is asked for under "ODBCProcess" rather than under the table
    // name "T".
    const orsel2_tag a = source.Tag(db_->is_postgres() && !c.qualify ? "ODBCProcess" : "T", "A");
    orsel2_vector out = nullptr;

    // The log is cleared before each call, so Messages returns only the statements of the next
    // call.
    source.ClearLog();
    if (runs) {
      EXPECT_EQ(source.ReadCurrent({a}), Row{F(2)});
    } else {
      EXPECT_EQ(orsel2_connectionReadCurrentData(source.connection(), &a, 1, &out), ORSEL2_FAILED);
    }
    // The statement is logged whether or not it ran, so its text is checked in both branches.
    EXPECT_EQ(source.Messages("RetrieveVecData: Executing query: "), Names{text(c.current)});

    source.ClearLog();
    if (runs) {
      // The history runs from kT0 in two 60-second steps, up to 00:02:00. The range query's
      // "TIME">kT0 leaves out the 00:00 row, so the first value, 1, comes from the initial
      // statement and the second, 2, from the 00:01 row.
      EXPECT_EQ(source.ReadHistory({a}, kT0, 60, 2), (std::vector<Row>{{F(1)}, {F(2)}}));
      EXPECT_EQ(source.Messages("RetrieveMatData: Executing query: "),
                Names{text(R"(SELECT {q}."TIME", {q}."A" FROM {q} WHERE "TIME">{{ts )"
                           R"('2024-03-01 00:00:00'}} AND "TIME"<={{ts '2024-03-01 00:02:00'}})"
                           R"( ORDER BY {q}."TIME" ASC{t})")});
    } else {
      std::vector<orsel2_vector> rows(2, nullptr);
      EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(source.connection(), &a, 1, kT0, 60, 2,
                                                      rows.data()),
                ORSEL2_FAILED);
    }
    // The initial statement is logged in both branches, after the range query.
    EXPECT_EQ(source.Messages("RetrieveVecData: Executing query: "), Names{text(c.initial)});

    // The INSERT has no terminator and no first-row form; it runs everywhere.
    source.ClearLog();
    // kT0 + 120 is 00:02:00, the time that the logged INSERT shows.
    EXPECT_EQ(source.Write({a}, kT0 + 120, {F(3.5)}), ORSEL2_OK);
    // The prefix swallows "INSERT", so the expected remainder starts with a space.
    EXPECT_EQ(source.Messages("Executing query: INSERT"),
              Names{text(R"( INTO {q} ("TIME", "A") VALUES ({{ts '2024-03-01 00:02:00'}}, 3.5))")});
    if (runs) {
      EXPECT_EQ(source.ReadCurrent({a}), Row{F(3.5)});
    }
    // Removing the written row, and the Lookup table, lets the next case start from the same two
    // rows and create Lookup again.
    db_->Execute({R"(DELETE FROM "T" WHERE "A" = 3.5)"});
    if (db_->is_postgres() && !c.qualify) db_->Execute({R"(DROP TABLE "Lookup")"});
  }
}

}  // namespace
}  // namespace dalvex::testing
