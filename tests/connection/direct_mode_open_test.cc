// An open with many direct-mode tables lists the column catalog once: each node gets the tags
// and leaves the log entries that asking for its table alone gives.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "connection/table_columns.h"
#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

class DirectModeOpenTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::vector<std::string> setup = {
        R"(CREATE TABLE "Tank_1" ("TIME" TIMESTAMP, "B" FLOAT, "A" VARCHAR(20)))",
        R"(CREATE TABLE "TankX1" ("TIME" TIMESTAMP, "Z" FLOAT))",
        R"(CREATE TABLE "CaseTank" ("TIME" TIMESTAMP, "C" FLOAT))",
        R"(CREATE TABLE "Odd" ("TIME" TIMESTAMP, "ok" FLOAT, "a b" FLOAT))",
        R"(CREATE TABLE "Gr)"
        "\u00f6\u00df"
        R"(e_1" ("x" INTEGER))",
        R"(CREATE TABLE "Shared" ("TIME" TIMESTAMP, "mine" FLOAT))",
    };
    for (int i = 0; i < kFillers; ++i) {
      setup.push_back(
          fmt::format(R"(CREATE TABLE "Filler{:02}" ("TIME" TIMESTAMP, "v" FLOAT))", i));
    }
    if (db_->is_postgres()) {
      // A same-named table of another schema, which the catalog lists too.
      other_schema_ = db_->schema() + "_other";
      setup.push_back(fmt::format(R"(CREATE SCHEMA "{}")", other_schema_));
      setup.push_back(
          fmt::format(R"(CREATE TABLE "{}"."Shared" ("theirs" INTEGER))", other_schema_));
    }
    db_->Execute(setup);
  }
  void TearDown() override {
    if (!other_schema_.empty()) {
      db_->Execute({fmt::format(R"(DROP SCHEMA "{}" CASCADE)", other_schema_)});
    }
    ConnectionTest::TearDown();
  }

  static constexpr int kFillers = static_cast<int>(PrefetchedTableColumns::kFewestTables);
  // Besides the fillers: Tank_1 beside TankX1 ("_" is no wildcard), a table in another letter
  // case, a column that cannot be a tag without punctuation, a name beyond ASCII, an ASCII name
  // a lenient driver might take for it, a missing table, and one in two schemas.
  const Names kTables = {"Tank_1",   "TankX1",  "CaseTank", "casetank", "Odd", "Gr\u00f6\u00dfe_1",
                         "Grosse_1", "Missing", "Shared"};
  std::string other_schema_;
};
DALVEX_ON_EVERY_DATABASE(DirectModeOpenTest);

// The entries of one node, without their time.
std::vector<std::string> EntriesOf(const std::vector<LogEntry>& log, const std::string& node) {
  std::vector<std::string> entries;
  for (const LogEntry& entry : log) {
    if (entry.detail == "NodeName:" + node) {
      entries.push_back(fmt::format("[{}] [{}] {}", entry.level, entry.context, entry.message));
    }
  }
  return entries;
}

TEST_P(DirectModeOpenTest, OneListingGivesEachNodeWhatItsOwnQuestionGives) {
  std::string representative;
  for (const std::string& table : kTables) representative += table + "|";
  std::string with_fillers = representative;
  for (int i = 0; i < kFillers; ++i) with_fillers += fmt::format("Filler{:02}|", i);

  // Too few tables for a listing: each node asks for its own, as an open always did.
  DataSource alone(*db_);
  alone.Set("LeftPunctuation", "");
  alone.Set("RightPunctuation", "");
  alone.Set("Tables", representative);
  ASSERT_EQ(alone.Open(), ORSEL2_OK);
  DataSource listed(*db_);
  listed.Set("LeftPunctuation", "");
  listed.Set("RightPunctuation", "");
  listed.Set("Tables", with_fillers);
  ASSERT_EQ(listed.Open(), ORSEL2_OK);

  Names expected_nodes = kTables;
  for (int i = 0; i < kFillers; ++i) expected_nodes.push_back(fmt::format("Filler{:02}", i));
  EXPECT_EQ(listed.NodeNames(), expected_nodes);
  const std::vector<LogEntry> alone_log = alone.Log();
  const std::vector<LogEntry> listed_log = listed.Log();
  for (const std::string& table : kTables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(listed.TagNames(table), alone.TagNames(table));
    EXPECT_EQ(EntriesOf(listed_log, table), EntriesOf(alone_log, table));
  }

  // What every driver agrees on, so that the comparison above compares the right thing.
  const std::optional<Names> known[] = {
      Names{"TIME", "B", "A"},  // Tank_1
      Names{"TIME", "Z"},       // TankX1
      Names{"TIME", "C"},       // CaseTank
      std::nullopt,             // casetank: as the driver compares letter case
      Names{"TIME", "ok"},      // Odd
      Names{"x"},               // Größe_1
      Names{},                  // Grosse_1
      Names{},                  // Missing
      Names{"TIME", "mine"},    // Shared, of the configured schema only
  };
  for (std::size_t i = 0; i < kTables.size(); ++i) {
    if (known[i]) {
      EXPECT_EQ(listed.TagNames(kTables[i]), *known[i]) << kTables[i];
    }
  }
  const auto tags = [](std::size_t count) { return fmt::format("Found {} tags.", count); };
  const std::string context = "[DirectModeContinuousNode::DirectModeContinuousNode] ";
  EXPECT_EQ(EntriesOf(listed_log, "Missing"),
            (Names{"[Information] " + context + "Fetching tags with CRecordset::forwardOnly",
                   "[Information] " + context + tags(0),
                   "[Warning] " + context +
                       "No columns found for table Missing: it does not exist, or this user may "
                       "not see it."}));
  const Names odd = EntriesOf(listed_log, "Odd");
  ASSERT_EQ(odd.size(), 3u);
  EXPECT_TRUE(odd[1].starts_with("[Error] " + context + "Column a b of table Odd is not a plain"))
      << odd[1];
  EXPECT_EQ(odd[2], "[Information] " + context + tags(2));
}

struct ListingCase {
  std::string table;
  // The column names the listing knows for the table in this database's schema; nothing when
  // it leaves the table to a question of its own.
  std::optional<Names> columns;
};

TEST_P(DirectModeOpenTest, AListingAnswersOnlyForTablesItMatchesExactly) {
  const ListingCase cases[] = {
      {"Tank_1", Names{"TIME", "B", "A"}},
      {"TankX1", Names{"TIME", "Z"}},
      {"CaseTank", Names{"TIME", "C"}},
      // Equal to a listed table apart from case, or beyond ASCII, or possibly an accent away
      // from one: drivers differ in whether they list it.
      {"casetank", std::nullopt},
      {"Gr\u00f6\u00dfe_1", std::nullopt},
      {"Grosse_1", std::nullopt},
      {"Missing", Names{}},
      {"Shared", Names{"TIME", "mine"}},
  };
  Names asked;
  for (const ListingCase& c : cases) asked.push_back(c.table);
  const auto answer_for = [&](const Names& tables) {
    return PrefetchedTableColumns::Ask(db_->session(), tables);
  };

  Names fillers = asked;
  for (int i = 0; i < kFillers; ++i) fillers.push_back(fmt::format("Filler{:02}", i));
  const PrefetchedTableColumns answer = answer_for(fillers);
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.table);
    const std::vector<CatalogColumn>* rows = answer.Find(c.table);
    ASSERT_EQ(rows != nullptr, c.columns.has_value());
    if (rows == nullptr) continue;
    Names names;
    bool other_schema = false;
    for (const CatalogColumn& row : *rows) {
      // Other tests' schemas on the same server may hold a table of that name too.
      if (db_->is_postgres() && row.schema != db_->schema()) {
        other_schema |= row.schema == other_schema_;
        continue;
      }
      names.push_back(row.name);
    }
    EXPECT_EQ(names, *c.columns);
    EXPECT_EQ(other_schema, db_->is_postgres() && c.table == "Shared");
  }
  EXPECT_NE(answer.Find("Filler00"), nullptr);

  // Fewer tables than pay for a listing: none is answered.
  const PrefetchedTableColumns few = answer_for(asked);
  for (const ListingCase& c : cases) EXPECT_EQ(few.Find(c.table), nullptr) << c.table;
}

}  // namespace
}  // namespace dalvex::testing
