// orsel2_connectionCheckCatalog: what the database's catalog says of the tables and lookup rows
// that a configuration names, and a check that cannot ask the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

// The texts of a vector that the check handed out, which is then freed; sorted, as the rows of
// a table come in no promised order.
Names SortedTexts(orsel2_vector vector) {
  const VectorPtr owned(vector);
  Names texts;
  for (const Value& element : Elements(vector)) texts.push_back(std::get<std::string>(element));
  std::sort(texts.begin(), texts.end());
  return texts;
}

class CatalogCheckTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Execute({R"(CREATE TABLE "Tank" ("TIME" TIMESTAMP, "Level" FLOAT))",
                  R"(CREATE TABLE "Untimed" ("Stamp" TIMESTAMP, "A" FLOAT))"});
  }
  void CreateLookup() {
    db_->Execute(
        {R"(CREATE TABLE "Lookup" ("TagName" VARCHAR(40), "HTable" VARCHAR(40),)"
         R"( "HColumn" VARCHAR(40), "Writeable" INTEGER))",
         R"(INSERT INTO "Lookup" VALUES ('Good', 'Tank', 'Level', 1), ('NoTable', 'Gone', 'Level', 1),)"
         R"( ('NoColumn', 'Tank', 'Flw', 1), ('NoTableName', '', 'Level', 1),)"
         R"( ('NoColumnName', 'Tank', '', 1))"});
  }
};
DALVEX_ON_EVERY_DATABASE(CatalogCheckTest);

TEST_P(CatalogCheckTest, NamesTheSettingOrLookupRowToFix) {
  CreateLookup();
  DataSource source(*db_);
  source.UseLookupTable();
  // A table that is not there gives a node without tags, which a host sees for itself.
  source.Set("Tables", "Untimed|Absent|Tank");
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  orsel2_vector problems = nullptr;
  orsel2_vector hints = nullptr;
  ASSERT_EQ(orsel2_connectionCheckCatalog(source.connection(), &problems, &hints), ORSEL2_OK);
  EXPECT_EQ(SortedTexts(problems),
            (Names{
                "lookup row NoColumn: table Tank has no column Flw; correct its HColumn in the "
                "lookup table Lookup",
                "lookup row NoColumnName: it names no column; fill in its HColumn in the lookup "
                "table Lookup",
                "lookup row NoTable: there is no table Gone; correct its HTable in the lookup "
                "table Lookup",
                "lookup row NoTableName: it names no table; fill in its HTable in the lookup table "
                "Lookup",
                "table Untimed has no column TIME (setting TimeField)",
            }));
  // Names are quoted: no server folds them.
  EXPECT_EQ(SortedTexts(hints), Names{});
}

// Without its lookup table the check cannot go on: it fails, hands out nothing, and the host
// reads the error that the log holds.
TEST_P(CatalogCheckTest, ACheckThatCannotAskTheDatabaseFailsWithTheLoggedError) {
  DataSource source(*db_);
  source.UseLookupTable();
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  source.ClearLog();
  orsel2_vector problems = nullptr;
  orsel2_vector hints = nullptr;
  EXPECT_EQ(orsel2_connectionCheckCatalog(source.connection(), &problems, &hints), ORSEL2_FAILED);
  const std::string error = LastError();
  EXPECT_EQ(problems, nullptr);
  EXPECT_EQ(hints, nullptr);
  std::vector<LogEntry> errors;
  for (const LogEntry& entry : source.Log())
    if (entry.level == "Error") errors.push_back(entry);
  ASSERT_EQ(errors.size(), 1u) << error;
  EXPECT_EQ(errors[0].context, "Connection::CheckCatalog");
  EXPECT_EQ("Exception caught: " + error, errors[0].message + "\n[Connection::CheckCatalog]");
}

}  // namespace
}  // namespace dalvex::testing
