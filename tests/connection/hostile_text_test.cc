// Values and names made of the characters that SQL gives a meaning to: each reaches the database
// and comes back exactly as the host gave it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "connection_test_support.h"
#include "database/field_readers.h"
#include "database/result_set.h"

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
  // The number of rows of `table` (written as in set-up statements).
  int Rows(const std::string& table) {
    ResultSet result(db_->session());
    EXPECT_TRUE(result.Open("SELECT COUNT(*) FROM " + table));
    return ReadFieldInt(result, 0);
  }
  // The messages of the Error entries, and whether any statement was logged.
  static Names Errors(const DataSource& source) {
    Names errors;
    for (const LogEntry& entry : source.Log())
      if (entry.level == "Error") errors.push_back(entry.context + ": " + entry.message);
    return errors;
  }
  static bool SentAny(const DataSource& source) {
    for (const LogEntry& entry : source.Log())
      if (entry.message.find("Executing query") != std::string::npos) return true;
    return false;
  }
};
DALVEX_ON_EVERY_DATABASE(HostileTextTest);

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

// Quotes are doubled on the UTF-8 text; text that is not UTF-8 cannot reach the database as it
// was given (a dropped byte once took a doubled quote with it, and the rest of the text ran as
// SQL). Such a text fails the write before any statement, also when it is only one value of
// several nodes or time points, and the log names the tag.
TEST_P(HostileTextTest, IllFormedTextsFailTheWriteAndNothingIsWritten) {
  db_->Execute({R"(CREATE TABLE "H" ("TIME" TIMESTAMP, "Txt" VARCHAR(200)))",
                R"(CREATE TABLE "H2" ("TIME" TIMESTAMP, "Txt" VARCHAR(200)))",
                R"(CREATE TABLE "Victim" ("X" INTEGER))", R"(INSERT INTO "Victim" VALUES (1))",
                R"(INSERT INTO "Victim" VALUES (2))",
                R"(CREATE TABLE "Lookup" ("TagName" VARCHAR(40), "HTable" VARCHAR(40),)"
                R"( "HColumn" VARCHAR(40), "Writeable" INTEGER))",
                R"(INSERT INTO "Lookup" VALUES ('Other', 'H2', 'Txt', 1))"});
  DataSource source(*db_);
  source.Set("Tables", "H");
  source.UseLookupTable();
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  const orsel2_tag txt = source.Tag("H", "Txt");
  const orsel2_tag other = source.Tag("ODBCProcess", "Other");
  const std::string probe = "\xC3'); " + db_->Requote(R"(DELETE FROM "Victim")") + "; --";

  struct WriteCase {
    std::vector<orsel2_tag> tags;
    std::vector<Row> points;  // one value vector per time point, a minute apart
    const char* refused;      // the tag whose text is refused
    const char* problem;
  };
  const WriteCase cases[] = {
      {{txt}, {{S(probe)}}, "Txt", "byte 0xC3 at position 1"},
      {{txt},
       {{S("a\xFF"
           "b")}},
       "Txt",
       "byte 0xFF at position 2"},
      {{txt}, {{S("ab\xC3")}}, "Txt", "byte 0xC3 at position 3"},
      {{txt}, {{S("\xC0\xA7")}}, "Txt", "byte 0xC0 at position 1"},  // an overlong quote
      {{txt, other}, {{S("fine"), S("x\xE6\x97")}}, "Other", "byte 0xE6 at position 2"},
      {{txt}, {{S("fine")}, {S("\xED\xA0\x80")}}, "Txt", "byte 0xED at position 1"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.refused, c.problem));
    source.ClearLog();
    std::vector<VectorPtr> owned;
    std::vector<orsel2_vector> vectors;
    for (const Row& row : c.points) {
      owned.push_back(MakeVector(row));
      vectors.push_back(owned.back().get());
    }
    EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(
                  source.connection(), c.tags.data(), static_cast<uint32_t>(c.tags.size()), kT0, 60,
                  static_cast<uint32_t>(vectors.size()), vectors.data()),
              ORSEL2_FAILED);
    EXPECT_EQ(Errors(source),
              Names{fmt::format("ContinuousNode::WriteHistoricalData: The text given for tag {} is "
                                "not valid UTF-8 text ({}): nothing is written.",
                                c.refused, c.problem)});
    EXPECT_FALSE(SentAny(source));
  }
  EXPECT_EQ(Rows(R"("Victim")"), 2);
  EXPECT_EQ(Rows(R"("H")"), 0);
  EXPECT_EQ(Rows(R"("H2")"), 0);
  // The same write with well-formed texts goes through.
  EXPECT_EQ(source.Write({txt, other}, kT0, {S("fine"), S("F\xC3\xBCllstand")}), ORSEL2_OK);
  EXPECT_EQ(source.ReadHistory({txt, other}, kT0, 0, 1),
            (std::vector<Row>{{S("fine"), S("F\xC3\xBCllstand")}}));
}

// Batch names go into the statements of batch reads and writes as literals, beside the filter
// that keeps a node to its unit: a name that is not UTF-8 is refused before any statement. The
// first name would otherwise have read unit R2's batch through the node of unit R1.
TEST_P(HostileTextTest, IllFormedBatchNamesAreRefusedBeforeAnyStatement) {
  db_->Execute({R"(CREATE TABLE "Batches" ("BatchID" VARCHAR(40), "Unit" VARCHAR(10),)"
                R"( "StartTime" TIMESTAMP, "StopTime" TIMESTAMP, "Product" VARCHAR(40)))",
                R"(INSERT INTO "Batches" VALUES ('B1', 'R1', '2024-03-01 00:00:00',)"
                R"( '2024-03-01 00:01:40', 'Paint'))",
                R"(INSERT INTO "Batches" VALUES ('B2', 'R2', '2024-03-01 00:00:50',)"
                R"( '2024-03-01 00:02:30', 'Secret'))",
                R"(CREATE TABLE "Records" ("BatchID" VARCHAR(40), "Time" TIMESTAMP,)"
                R"( "TagName" VARCHAR(40), "Value" VARCHAR(40)))",
                R"(INSERT INTO "Records" VALUES ('B1', '2024-03-01 00:00:00', 'Temp', '5'))"});
  DataSource source(*db_);
  source.AddDefinition("BatchNode", {{"ViewName", "Batches"},
                                     {"BatchIDColumn", "BatchID"},
                                     {"StartTimeColumn", "StartTime"},
                                     {"StopTimeColumn", "StopTime"},
                                     {"FilterColumn", "Unit"},
                                     {"FilterValues", "R1"}});
  source.AddDefinition("BatchDataView", {{"ViewName", "Records"},
                                         {"BatchIDColumn", "BatchID"},
                                         {"TagNameColumn", "TagName"},
                                         {"ValueColumn", "Value"}});
  source.AddDefinition("DiscreteNode", {{"NodeName", "Lab"},
                                        {"ViewName", "Records"},
                                        {"BatchIDField", "BatchID"},
                                        {"TimeField", "Time"},
                                        {"TagNameField", "TagName"},
                                        {"ValueField", "Value"}});
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  const orsel2_tag product = source.Tag("Batches_R1", "Product");
  const orsel2_tag view_temp = source.Tag("Records", "Temp");
  const orsel2_tag lab_temp = source.Tag("Lab", "Temp");
  const std::string across_units =
      "\xC3' OR " + db_->Quote("Unit") + "=\xC3'R2\xC3' OR " + db_->Quote("BatchID") + "=\xC3'B2";
  const auto read_batch = [&](orsel2_tag tag, const std::string& batch) {
    orsel2_vector values = nullptr;
    const orsel2_result result =
        orsel2_connectionReadBatchDataEx(source.connection(), &tag, 1, batch.c_str(), kT0, &values);
    EXPECT_EQ(values, nullptr);
    return result;
  };
  const auto write_batch = [&](const std::string& batch, const Row& row) {
    const VectorPtr values = MakeVector(row);
    return orsel2_connectionWriteBatchDataEx(source.connection(), &product, 1, batch.c_str(), kT0,
                                             values.get());
  };
  struct BatchCase {
    std::function<orsel2_result()> call;
    std::string error;  // context: message
  };
  const std::string refused_name =
      "\\xC3' OR " + db_->Quote("Unit") + "=\\xC3'R2\\xC3' OR " + db_->Quote("BatchID") +
      "=\\xC3'B2 is not valid UTF-8 text (byte 0xC3 at position 1): nothing is sent to the "
      "database.";
  const BatchCase cases[] = {
      {[&] { return read_batch(product, across_units); },
       "BatchNode::ReadBatchData: The batch name " + refused_name},
      {[&] {
         std::uint32_t start = 0, stop = 0;
         return orsel2_nodeGetBatchTimes(source.Node("Batches_R1"), across_units.c_str(), kT0,
                                         &start, &stop);
       },
       "BatchNode::GetBatchTimes: The batch name " + refused_name},
      {[&] { return write_batch(across_units, {S("Forged")}); },
       "BatchNode::WriteBatchData: The batch name " + refused_name},
      {[&] { return write_batch("B9", {S("Forged\xFF")}); },
       "BatchNode::WriteBatchData: The text given for tag Product is not valid UTF-8 text (byte "
       "0xFF at position 7): nothing is written."},
      {[&] { return read_batch(view_temp, "B1\xC3"); },
       "BatchDataViewNode::ReadBatchData: The batch name B1\\xC3 is not valid UTF-8 text (byte "
       "0xC3 at position 3): nothing is sent to the database."},
      {[&] {
         orsel2_vector series = nullptr;
         const orsel2_result result = orsel2_connectionReadDiscreteData(
             source.connection(), &lab_temp, 1, "B1\xC3", kT0, &series);
         EXPECT_EQ(series, nullptr);
         return result;
       },
       "DiscreteNode::ReadDiscreteData: The batch name B1\\xC3 is not valid UTF-8 text (byte "
       "0xC3 at position 3): nothing is sent to the database."},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.error);
    source.ClearLog();
    EXPECT_EQ(c.call(), ORSEL2_FAILED);
    EXPECT_EQ(Errors(source), Names{c.error});
    EXPECT_FALSE(SentAny(source));
  }
  EXPECT_EQ(Rows(R"("Batches")"), 2);
}

// Without LeftPunctuation and RightPunctuation names go into statements as they are, so a name
// that a database row supplies (a lookup-table cell, a column in the catalog) must be a plain
// identifier: anyone who may write the lookup table would otherwise write statements run with
// the data source's credentials. With the punctuation set, the names are quoted and harmless.
TEST_P(HostileTextTest, NamesFromTheDatabaseGoUnquotedOnlyWhenTheyArePlainIdentifiers) {
  // Lookup rows (tag, table, column) whose table or column is no plain name.
  struct RefusedRow {
    const char* tag;
    const char* table;
    const char* column;
    const char* refused_column;  // of the lookup table
  };
  const RefusedRow refused[] = {
      {"evil", "h", "v FROM h; DELETE FROM victim; SELECT h.v", "hcolumn"},
      {"evil table", "h; DELETE FROM victim; --", "v", "htable"},
      {"comment", "h", "v#", "hcolumn"},
      {"spaced", "h", "a b", "hcolumn"},
  };
  std::vector<std::string> setup = {
      R"(CREATE TABLE "h" ("t" TIMESTAMP, "v" FLOAT))",
      R"(INSERT INTO "h" VALUES ('2024-03-01 00:00:00', 7))",
      R"(CREATE TABLE "victim" ("x" INTEGER))",
      R"(INSERT INTO "victim" VALUES (1))",
      R"(INSERT INTO "victim" VALUES (2))",
      R"(CREATE TABLE "lookup" ("tagname" VARCHAR(80), "htable" VARCHAR(80),)"
      R"( "hcolumn" VARCHAR(80), "writeable" INTEGER))",
      R"(INSERT INTO "lookup" VALUES ('good', 'h', 'v', 1))",
      R"(CREATE TABLE "d" ("t" TIMESTAMP, "ok" FLOAT, "a b" FLOAT))",
      R"(CREATE TABLE "b" ("batchid" VARCHAR(9), "starttime" TIMESTAMP, "stoptime" TIMESTAMP,)"
      R"( "x y" FLOAT))",
  };
  for (const RefusedRow& row : refused) {
    setup.push_back(fmt::format(R"(INSERT INTO "lookup" VALUES ('{}', '{}', '{}', 1))", row.tag,
                                row.table, row.column));
  }
  db_->Execute(setup);
  DataSource source(*db_);
  const std::pair<const char*, const char*> settings[] = {
      {"TimeField", "t"},
      {"Tables", "d"},
      {"BatchTable", "b"},
      {"BatchIDField", "batchid"},
      {"StartTimeField", "starttime"},
      {"StopTimeField", "stoptime"},
      {"LookupTable", "lookup"},
      {"TagNameField", "tagname"},
      {"HDBTableField", "htable"},
      {"HDBTagField", "hcolumn"},
      {"WriteableField", "writeable"},
      {"LeftPunctuation", ""},
      {"RightPunctuation", ""},
  };
  for (const auto& [key, value] : settings) source.Set(key, value);
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  const std::string rule =
      "is not a plain SQL identifier (ASCII letters, digits, _ and $, beginning with a letter or "
      "_, parts joined by .), and no LeftPunctuation and RightPunctuation are set to enclose it.";
  Names errors;
  for (const RefusedRow& row : refused) {
    errors.push_back(fmt::format(
        "LookupTableContinuousNode::LookupTableContinuousNode: Lookup table row {}: the value {} "
        "in column {} {} The row is left out.",
        row.tag, std::string_view(row.refused_column) == "htable" ? row.table : row.column,
        row.refused_column, rule));
  }
  errors.push_back(
      fmt::format("BatchNode::BatchNode: Column x y of table b {} The column is left out.", rule));
  errors.push_back(fmt::format(
      "DirectModeContinuousNode::DirectModeContinuousNode: Column a b of table d {} The column is "
      "left out.",
      rule));
  EXPECT_EQ(Errors(source), errors);
  EXPECT_EQ(source.TagNames("ODBCProcess"), Names{"good"});
  EXPECT_EQ(source.TagNames("d"), (Names{"t", "ok"}));
  EXPECT_EQ(source.TagNames("b"), (Names{"batchid", "starttime", "stoptime"}));
  EXPECT_EQ(source.ReadCurrent({source.Tag("ODBCProcess", "good")}), Row{F(7)});
  EXPECT_EQ(Rows(R"("victim")"), 2);

  // Quoted, every row is a tag, and the names only fail to name a column.
  source.Set("LeftPunctuation", db_->sql_settings().left_punctuation);
  source.Set("RightPunctuation", db_->sql_settings().right_punctuation);
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  EXPECT_EQ(source.TagNames("ODBCProcess").size(), 1 + std::size(refused));
  for (const RefusedRow& row : refused) {
    SCOPED_TRACE(row.tag);
    const orsel2_tag tag = source.Tag("ODBCProcess", row.tag);
    orsel2_vector values = nullptr;
    EXPECT_EQ(orsel2_connectionReadCurrentData(source.connection(), &tag, 1, &values),
              ORSEL2_FAILED);
  }
  EXPECT_EQ(Rows(R"("victim")"), 2);
}

}  // namespace
}  // namespace dalvex::testing
