// Historical writes of many rows in one call: the rows stored with and without
// CombineStatements, the statements that carry them, and what a row that fails leaves behind.
#include "connection/history_write.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "connection_test_support.h"
#include "database/database_error.h"
#include "database/result_set.h"
#include "platform/lenient_text.h"
#include "platform/utf16.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

constexpr std::int32_t kStep = 60;
constexpr std::size_t kPass = HistoryWrite::kRowsPerPass;

// A field as stored, exactly enough to tell any two values apart.
std::string Describe(const DbValue& value) {
  switch (value.kind) {
    case DbKind::kNull:
      return "null";
    case DbKind::kSingle:
    case DbKind::kDouble:
      return fmt::format("{}", value.real);
    case DbKind::kDate: {
      const DbTimestamp& t = value.timestamp;
      return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}.{}", t.year, t.month, t.day, t.hour,
                         t.minute, t.second, t.fraction);
    }
    case DbKind::kString:
    case DbKind::kWString:
      return "'" + platform::ToUtf8(value.wide) + "'";
    case DbKind::kAString:
      return "'" + value.narrow + "'";
    default:
      return fmt::format("{}:{}", static_cast<int>(value.kind), value.integer);
  }
}

// Three history tables keyed by their time, so that a row written twice fails: "H", a
// direct-mode node of its own, and "F" and "G", which hold the tags of the lookup-table node, so
// that one call writes through two nodes and one node into two tables. Per row the statements
// go H, F, G: the host's order of nodes, then the node's tables by name.
class HistoryWriteTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string time = db_->timestamp_type();
    db_->Execute(
        {fmt::format(R"(CREATE TABLE "H" ("TIME" {} PRIMARY KEY, "Num" DOUBLE PRECISION,)"
                     R"( "Txt" VARCHAR(1200), "Re" REAL))",
                     time),
         fmt::format(R"(CREATE TABLE "F" ("TIME" {} PRIMARY KEY, "W" REAL))", time),
         fmt::format(R"(CREATE TABLE "G" ("TIME" {} PRIMARY KEY, "V" DOUBLE PRECISION))", time),
         R"(CREATE TABLE "Lookup" ("TagName" VARCHAR(40), "HTable" VARCHAR(40),)"
         R"( "HColumn" VARCHAR(40), "Writeable" INTEGER))",
         R"(INSERT INTO "Lookup" VALUES ('FW', 'F', 'W', 1))",
         R"(INSERT INTO "Lookup" VALUES ('GV', 'G', 'V', 1))"});
    source_ = std::make_unique<DataSource>(*db_);
    source_->Set("Tables", "H");
    source_->UseLookupTable();
  }

  void Open(bool combine) {
    source_->Set("CombineStatements", combine ? "1" : "0");
    ASSERT_EQ(source_->Open(), ORSEL2_OK);
  }
  std::vector<orsel2_tag> Tags(const Names& h_tags) const {
    std::vector<orsel2_tag> tags;
    for (const std::string& name : h_tags) tags.push_back(source_->Tag("H", name));
    tags.push_back(source_->Tag("ODBCProcess", "FW"));
    tags.push_back(source_->Tag("ODBCProcess", "GV"));
    return tags;
  }
  // orsel2_connectionWriteHistoricalDataEx of `rows`, from kT0 every kStep seconds.
  orsel2_result WriteRows(const std::vector<orsel2_tag>& tags, const std::vector<Row>& rows) {
    std::vector<VectorPtr> owned;
    std::vector<orsel2_vector> vectors;
    for (const Row& row : rows) {
      owned.push_back(MakeVector(row));
      vectors.push_back(owned.back().get());
    }
    return orsel2_connectionWriteHistoricalDataEx(
        source_->connection(), tags.data(), static_cast<uint32_t>(tags.size()), kT0, kStep,
        static_cast<uint32_t>(vectors.size()), vectors.data());
  }
  // Every row of `table` as stored, in time order.
  Names Stored(std::string_view table) {
    ResultSet result(db_->session());
    EXPECT_TRUE(result.Open(
        db_->Requote(fmt::format(R"(SELECT * FROM {} ORDER BY "TIME")", db_->Table(table)))));
    Names rows;
    for (; !result.IsEOF(); result.MoveNext()) {
      std::string row;
      for (std::uint16_t c = 0; c < result.ColumnCount(); ++c)
        row += (c ? " | " : "") + Describe(result.Value(c));
      rows.push_back(row);
    }
    return rows;
  }
  void Empty() { db_->Execute({R"(DELETE FROM "H")", R"(DELETE FROM "F")", R"(DELETE FROM "G")"}); }
  // The statements the log shows, in order.
  Names Statements() const { return source_->Messages("Executing query: "); }

  std::unique_ptr<DataSource> source_;
};
DALVEX_ON_EVERY_DATABASE(HistoryWriteTest);

// Row i of the stored-rows cases: numbers, nulls and texts with quotes, backslashes and
// non-ASCII letters, for H.Num, H.Txt, H.Re, FW and GV.
Row MixedRow(std::size_t i, std::size_t text_length) {
  std::string text = fmt::format(
      "O'Brien \\ Gr\xC3\xBC\xC3\x9F"
      "e ''{}",
      i);
  text.resize(std::max(text.size(), text_length), 'x');
  const float n = static_cast<float>(i);
  return {i % 7 == 3 ? kNull : F(n * 0.1f),
          i % 5 == 1   ? kNull
          : i % 5 == 2 ? S("")
                       : S(text),
          F(-n / 3), i % 11 == 0 ? kNull : F(n + 0.5f), F(n * 1e-7f)};
}

TEST_P(HistoryWriteTest, CombiningStoresTheSameRowsInFewerStatements) {
  const struct {
    const char* name;
    std::size_t rows;
    std::size_t text_length;
    std::optional<const char*> time_zone;  // with UseLocalTime 1
    // Statements of H and of F (and G) with CombineStatements 1; 0 for "a few".
    std::size_t h_statements, other_statements;
  } cases[] = {
      {"three rows", 3, 0, std::nullopt, 1, 1},
      {"three rows in local time", 3, 0, "Asia/Kolkata", 1, 1},
      {"one pass", kPass, 0, std::nullopt, 1, 1},
      {"a pass and one row", kPass + 1, 0, std::nullopt, 2, 2},
      // H's texts fill more than one statement's worth: it takes a few, the others one.
      {"texts longer than a statement", 400, 1150, std::nullopt, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScopedEnv> zone;
    if (c.time_zone) zone.emplace("TZ", *c.time_zone);
    source_->Set("UseLocalTime", c.time_zone ? "1" : "0");
    std::vector<Row> rows;
    for (std::size_t i = 0; i < c.rows; ++i) rows.push_back(MixedRow(i, c.text_length));

    std::map<bool, std::vector<Names>> stored;
    for (const bool combine : {false, true}) {
      SCOPED_TRACE(combine ? "combined" : "row by row");
      Empty();
      Open(combine);
      const std::vector<orsel2_tag> tags = Tags({"Num", "Txt", "Re"});
      source_->ClearLog();
      ASSERT_EQ(WriteRows(tags, rows), ORSEL2_OK);
      stored[combine] = {Stored("H"), Stored("F"), Stored("G")};
      EXPECT_EQ(stored[combine][0].size(), c.rows);
      EXPECT_EQ(source_->ReadHistory(tags, kT0, kStep, static_cast<uint32_t>(c.rows)), rows);

      std::map<std::string, std::vector<std::size_t>> lengths;  // by table
      for (const std::string& statement : Statements()) {
        for (const char* table : {"H", "F", "G"}) {
          if (statement.starts_with(fmt::format("INSERT INTO {} (", db_->Table(table))))
            lengths[table].push_back(statement.size());
        }
      }
      if (!combine) {
        EXPECT_EQ(lengths["H"].size(), c.rows);
        EXPECT_EQ(lengths["G"].size(), c.rows);
        continue;
      }
      EXPECT_EQ(lengths["F"].size(), c.other_statements);
      EXPECT_EQ(lengths["G"].size(), c.other_statements);
      if (c.h_statements > 0) {
        EXPECT_EQ(lengths["H"].size(), c.h_statements);
      } else {
        EXPECT_GT(lengths["H"].size(), 1u);
        // A statement ends with the row that takes it past the bound.
        for (const std::size_t length : lengths["H"])
          EXPECT_LT(length, HistoryWrite::kStatementBytes + 2 * c.text_length);
      }
    }
    EXPECT_EQ(stored[true], stored[false]);
  }
}

// H.Num, FW and GV: numbers only, so that the expected statements are easy to write.
Row NumberRow(std::size_t i) {
  const float n = static_cast<float>(i);
  return {F(n + 0.25f), F(n + 0.5f), i % 3 == 0 ? kNull : F(n + 0.75f)};
}

struct FailingRowCase {
  const char* name;
  bool combine;
  std::size_t rows;
  std::size_t failing;    // the row whose statement fails
  const char* table;      // whose statement fails: "H", "F" or "G"
  bool not_finite;        // H.Num is infinite instead of a row already stored with its time
  const char* dialect;    // the SqlDialect setting, or null for the database's own
  const char* pg_option;  // appended to the PostgreSQL connection string; other kinds skip it
};

class FailingRowTest : public HistoryWriteTest {
 protected:
  // The one-row INSERT of `table` for row i, as the library writes it.
  std::string Single(std::string_view table, std::size_t i) const {
    return Insert(table, i, i + 1);
  }
  // The INSERT of `table` for rows [begin, end).
  std::string Insert(std::string_view table, std::size_t begin, std::size_t end) const {
    const std::size_t value = table == "H" ? 0 : table == "F" ? 1 : 2;
    const char* column = table == "H" ? "Num" : table == "F" ? "W" : "V";
    std::string tuples;
    for (std::size_t i = begin; i < end; ++i) {
      const Value v = NumberRow(i)[value];
      tuples += fmt::format(
          "{}({{ts '{}'}}, {})", i == begin ? "" : ", ",
          UtcText(kT0 + static_cast<std::int64_t>(i) * kStep),
          std::holds_alternative<float>(v) ? fmt::format("{}", std::get<float>(v)) : "NULL");
    }
    return db_->Requote(fmt::format(R"(INSERT INTO {} ("TIME", "{}") VALUES {})", db_->Table(table),
                                    column, tuples));
  }
  // The driver's text and native code for `statement`, run on the test's own session.
  std::string DriverFailure(const std::string& statement) {
    try {
      db_->session().ExecuteSQL(statement);
    } catch (const DatabaseError& error) {
      return fmt::format("{}\nError code: {}", TrimWhiteSpace(error.what()),
                         error.records().empty() ? 0 : error.records().front().native_code);
    }
    ADD_FAILURE() << "ran: " << statement;
    return {};
  }
};
DALVEX_ON_EVERY_DATABASE(FailingRowTest);

// Whatever carries the rows, the host learns of the failing row as when every statement was
// committed on its own: the rows before it stay stored, the rest of the call is not written,
// and the log's last statement and error are that row's. The tables are H, F, G per row.
TEST_P(FailingRowTest, TheRowsBeforeAFailingRowAreStoredAndItsOwnFailureIsReported) {
  const std::size_t kLate = kPass + 3;  // in the second pass
  const FailingRowCase cases[] = {
      {"first row", false, 6, 0, "H", false, nullptr, nullptr},
      {"middle row, last table", false, 6, 4, "G", false, nullptr, nullptr},
      {"second pass, first table", false, kPass + 6, kLate, "H", false, nullptr, nullptr},
      {"combined: first row", true, 6, 0, "H", false, nullptr, nullptr},
      {"combined: middle row, last table", true, 6, 4, "G", false, nullptr, nullptr},
      {"combined: second pass, middle table", true, kPass + 6, kLate, "F", false, nullptr, nullptr},
      {"a value with no literal", false, 6, 4, "H", true, nullptr, nullptr},
      {"combined: a value with no literal", true, kPass + 6, kLate, "H", true, nullptr, nullptr},
      // A dialect without savepoints commits each statement on its own, as ever.
      {"standard dialect", false, 6, 4, "G", false, "standard", nullptr},
      {"standard dialect, combined", true, 6, 4, "F", false, "standard", nullptr},
      // psqlODBC leaving the aborted transaction to the caller, which rolls back to the
      // savepoint, or rolling it back whole, which ends the savepoints too.
      {"aborted transaction", false, 6, 4, "G", false, nullptr, "Protocol=7.4-0;"},
      {"aborted transaction, combined", true, kPass + 6, kLate, "G", false, nullptr,
       "Protocol=7.4-0;"},
      {"ended transaction", false, 6, 4, "F", false, nullptr, "Protocol=7.4-1;"},
      {"ended transaction, combined", true, kPass + 6, kLate, "G", false, nullptr,
       "Protocol=7.4-1;"},
  };
  const std::vector<std::string> tables = {"H", "F", "G"};
  for (const FailingRowCase& c : cases) {
    if (c.pg_option != nullptr && !db_->is_postgres()) continue;
    SCOPED_TRACE(c.name);
    Empty();
    source_->Set("DSN", db_->connection_string() + (c.pg_option ? c.pg_option : ""));
    source_->Set(
        "SqlDialect",
        c.dialect
            ? c.dialect
            : std::string(SqlDialectEntry(static_cast<std::int32_t>(db_->sql_settings().dialect))
                              .setting_value));
    Open(c.combine);
    std::vector<Row> rows;
    for (std::size_t i = 0; i < c.rows; ++i) rows.push_back(NumberRow(i));
    std::string failing_statement;
    if (c.not_finite) {
      rows[c.failing][0] = F(std::numeric_limits<float>::infinity());
    } else {
      // The failing row's time is taken already, with a value the call does not give.
      failing_statement = Single(c.table, c.failing);
      db_->Execute(
          {db_->Requote(fmt::format(R"(INSERT INTO {} ("TIME") VALUES ({{ts '{}'}}))",
                                    db_->Table(c.table), UtcText(kT0 + c.failing * kStep)))});
    }
    const std::vector<orsel2_tag> tags = Tags({"Num"});
    source_->ClearLog();
    EXPECT_EQ(WriteRows(tags, rows), ORSEL2_FAILED);
    const std::string error = LastError();

    // Stored: every table's rows before the failing one, and in the failing row the tables
    // before the failing table; besides the row that was there.
    const auto failing_table =
        static_cast<std::size_t>(std::find(tables.begin(), tables.end(), c.table) - tables.begin());
    for (std::size_t t = 0; t < tables.size(); ++t) {
      SCOPED_TRACE(tables[t]);
      std::size_t written = c.failing + (t < failing_table ? 1 : 0);
      if (!c.not_finite && t == failing_table) ++written;
      Names times;
      for (std::size_t i = 0; i < written; ++i)
        times.push_back(UtcText(kT0 + static_cast<std::int64_t>(i) * kStep) + ".0");
      Names stored = Stored(tables[t]);
      for (std::string& row : stored) row.resize(row.find(" | "));
      EXPECT_EQ(stored, times);
    }

    // The log: the statements in the order each row ran them, the failing one last, then its
    // error. Where the server undid the transaction, some of them run again after it.
    Names expected;
    std::size_t singles_from = 0;
    if (c.combine && c.dialect == nullptr) {
      // Whole passes first, then the failing pass's tables up to the failing one, then its
      // rows again one by one.
      singles_from = c.failing / kPass * kPass;
      for (std::size_t begin = 0; begin < singles_from; begin += kPass) {
        for (const std::string& table : tables)
          expected.push_back(Insert(table, begin, begin + kPass));
      }
      for (std::size_t t = 0; t <= failing_table && !c.not_finite; ++t)
        expected.push_back(Insert(tables[t], singles_from, std::min(c.rows, singles_from + kPass)));
    }
    for (std::size_t i = singles_from; i < c.failing; ++i) {
      for (const std::string& table : tables) expected.push_back(Single(table, i));
    }
    for (std::size_t t = 0; t < failing_table; ++t)
      expected.push_back(Single(tables[t], c.failing));
    if (!c.not_finite) expected.push_back(failing_statement);
    const Names statements = Statements();
    if (c.pg_option == nullptr) {
      EXPECT_EQ(statements, expected);
    } else {
      Names first_runs;
      for (const std::string& statement : statements) {
        if (std::find(first_runs.begin(), first_runs.end(), statement) == first_runs.end())
          first_runs.push_back(statement);
      }
      EXPECT_EQ(first_runs, expected);
      EXPECT_GT(statements.size(), expected.size());
    }

    std::vector<LogEntry> errors;
    for (const LogEntry& entry : source_->Log()) {
      EXPECT_NE(entry.level, "Warning") << entry.message;
      if (entry.level == "Error") errors.push_back(entry);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].context, "ContinuousNode::WriteHistoricalData");
    EXPECT_EQ(errors[0].detail,
              c.table == std::string("H") ? "NodeName:H" : "NodeName:ODBCProcess");
    const std::string expected_message =
        c.not_finite ? "Exception caught: Cannot write the value inf of tag Num: it is not a "
                       "finite number."
                     : fmt::format("Exception caught: {}\nThe connection was closed.",
                                   DriverFailure(failing_statement));
    EXPECT_EQ(errors[0].message, expected_message);
    EXPECT_EQ("Exception caught: " + error,
              fmt::format("{}\n[{}] [{}]", errors[0].message, errors[0].context, errors[0].detail));
  }
}

// The one thing a single transaction cannot keep: when the connection is lost in the middle of
// a call, the rows before the failure go with it, and the log says so before the error.
TEST_P(FailingRowTest, ALostConnectionTakesTheRowsBeforeItAlong) {
  if (!db_->is_postgres()) GTEST_SKIP() << "a server process that ends itself: PostgreSQL";
  db_->Execute({R"(CREATE FUNCTION "EndSession"() RETURNS trigger AS $$ BEGIN)"
                R"( IF NEW."V" = 4.75 THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF;)"
                R"( RETURN NEW; END $$ LANGUAGE plpgsql)",
                R"(CREATE TRIGGER "EndsTheSession" BEFORE INSERT ON "G" FOR EACH ROW)"
                R"( EXECUTE FUNCTION "EndSession"())"});
  for (const bool combine : {false, true}) {
    SCOPED_TRACE(combine ? "combined" : "row by row");
    Open(combine);
    std::vector<Row> rows;
    for (std::size_t i = 0; i < 6; ++i) rows.push_back(NumberRow(i));
    const std::vector<orsel2_tag> tags = Tags({"Num"});
    source_->ClearLog();
    EXPECT_EQ(WriteRows(tags, rows), ORSEL2_FAILED);
    for (const char* table : {"H", "F", "G"}) EXPECT_EQ(Stored(table), Names{}) << table;
    std::vector<LogEntry> errors;
    for (const LogEntry& entry : source_->Log()) {
      if (entry.level == "Error") errors.push_back(entry);
    }
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].message,
              "The rows written before the failure are not stored either: the connection was "
              "lost before the commit.");
    EXPECT_EQ(errors[0].context, "ContinuousNode::WriteHistoricalData");
    EXPECT_EQ(errors[0].detail, "NodeName:ODBCProcess");
    EXPECT_TRUE(errors[1].message.starts_with("Exception caught: ")) << errors[1].message;
    EXPECT_TRUE(errors[1].message.ends_with("The connection was closed.")) << errors[1].message;
    // The next call connects again and writes.
    EXPECT_EQ(WriteRows(tags, {rows.begin(), rows.begin() + 2}), ORSEL2_OK);
    EXPECT_EQ(Stored("H").size(), 2u);
    Empty();
  }
}

}  // namespace
}  // namespace dalvex::testing
