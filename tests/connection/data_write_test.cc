// Historical writes through the exported functions, read back through them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cfloat>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

// Table W, written directly (every column writeable) and through a lookup table in which only
// some tags are writeable.
class DataWriteTest : public ConnectionTest {
 protected:
  // Table W holds a double, a text and a float column; the lookup table maps RW to Num (Writeable
  // 1), RO to Other (0) and Text to Txt (NULL).
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // "Num" is not FLOAT: MariaDB's FLOAT has single precision and refuses FLT_MAX written as
    // its shortest text, which reads as a double just above it.
    db_->Execute({R"(CREATE TABLE "W" ("TIME" TIMESTAMP, "Num" DOUBLE PRECISION,)"
                  R"( "Txt" VARCHAR(200), "Other" FLOAT))",
                  R"(CREATE TABLE "Lookup" ("TagName" VARCHAR(40), "HTable" VARCHAR(40),)"
                  R"( "HColumn" VARCHAR(40), "Writeable" INTEGER))",
                  R"(INSERT INTO "Lookup" VALUES ('RW', 'W', 'Num', 1))",
                  R"(INSERT INTO "Lookup" VALUES ('RO', 'W', 'Other', 0))",
                  R"(INSERT INTO "Lookup" VALUES ('Text', 'W', 'Txt', NULL))"});
    // Tables gives the direct node W, whose tags are W's columns; the lookup settings add node
    // ODBCProcess with tags RW, RO and Text.
    source_ = std::make_unique<DataSource>(*db_);
    source_->Set("Tables", "W");
    source_->Set("LookupTable", "Lookup");
    source_->Set("TagNameField", "TagName");
    source_->Set("HDBTableField", "HTable");
    source_->Set("HDBTagField", "HColumn");
    source_->Set("WriteableField", "Writeable");
    ASSERT_EQ(source_->Open(), ORSEL2_OK);
  }
  // The handles for names on one node, in the order given.
  std::vector<orsel2_tag> Tags(const char* node, const Names& names) {
    std::vector<orsel2_tag> tags;
    for (const std::string& name : names) tags.push_back(source_->Tag(node, name));
    return tags;
  }
  std::string W() const { return db_->Table("W"); }
  std::unique_ptr<DataSource> source_;
};
DALVEX_ON_EVERY_DATABASE(DataWriteTest);

struct WriteCase {
  Row values;              // of Txt, Num, Other
  const char* sql_values;  // after the time literal
};

// Case i is written at kT0 + 60 * i, so the closing step-60 read's samples land exactly on the
// four rows and must return every value unchanged, NULLs included.
TEST_P(DataWriteTest, TextsFloatsAndNullsAreStoredExactlyAsGiven) {
  // Single quotes are doubled, so O'Brien'); becomes 'O''Brien'');, and floats go out as short
  // text that reads back to the same float: 0.1f as 0.1, 1e-7f as 1e-07, FLT_MAX as 3.4028235e+38.
  const WriteCase cases[] = {
      // Quotes, a terminator and keywords stay inside the literal.
      {{S("O'Brien'); DROP TABLE \"W\"; --"), F(0.1f), kNull},
       "'O''Brien''); DROP TABLE \"W\"; --', 0.1, NULL"},
      // Non-ASCII text reaches a driver without wide calls (SQLite's) as the same UTF-8.
      {{S("Gr\xC3\xBC\xC3\x9F"
          "e"),
        F(-2.5f), F(1e-7f)},
       "'Gr\xC3\xBC\xC3\x9F"
       "e', -2.5, 1e-07"},
      {{kNull, F(FLT_MAX), F(16777216.0f)}, "NULL, 3.4028235e+38, 16777216"},
      {{S(""), kNull, F(0)}, "'', NULL, 0"},
  };
  const std::vector<orsel2_tag> tags = Tags("W", {"Txt", "Num", "Other"});
  std::vector<Row> written;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const WriteCase& c = cases[i];
    SCOPED_TRACE(c.sql_values);
    const std::int32_t time = kT0 + static_cast<std::int32_t>(i) * 60;
    // Cleared for each case, so the log holds just this write's one entry, the INSERT.
    source_->ClearLog();
    EXPECT_EQ(source_->Write(tags, time, c.values), ORSEL2_OK);
    const std::vector<LogEntry> log = source_->Log();
    ASSERT_EQ(log.size(), 1u);
    // Columns follow TIME in the order of the tags, and the time goes in as a {ts ...} escape of
    // its UTC text, written with fmt's doubled braces.
    EXPECT_EQ(log[0].message,
              db_->Requote(
                  fmt::format(R"(Executing query: INSERT INTO {} ("TIME", "Txt", "Num", "Other"))"
                              R"( VALUES ({{ts '{}'}}, {}))",
                              W(), UtcText(time), c.sql_values)));
    EXPECT_EQ(log[0].level, "Debug");
    EXPECT_EQ(log[0].context, "ContinuousNode::WriteHistoricalData");
    EXPECT_EQ(log[0].detail, "NodeName:W");
    written.push_back(c.values);
  }
  EXPECT_EQ(source_->ReadHistory(tags, kT0, 60, static_cast<uint32_t>(written.size())), written);
}

// Only Num (RW) and Txt (Text) get columns; RO's 9 is dropped, so the row read back has NULL for
// it.
TEST_P(DataWriteTest, TagsThatAreNotWriteableGetNoColumn) {
  const std::vector<orsel2_tag> tags = Tags("ODBCProcess", {"RO", "RW", "Text"});
  source_->ClearLog();
  EXPECT_EQ(source_->Write(tags, kT0, {F(9), F(2.5), S("a")}), ORSEL2_OK);
  EXPECT_EQ(source_->Messages("Executing query: "),
            Names{db_->Requote(fmt::format(R"(INSERT INTO {} ("TIME", "Num", "Txt") VALUES)"
                                           R"( ({{ts '2024-03-01 00:00:00'}}, 2.5, 'a'))",
                                           W()))});
  EXPECT_EQ(source_->ReadHistory(tags, kT0, 0, 1), (std::vector<Row>{Row{kNull, F(2.5), S("a")}}));

  // Nothing writeable: no statement at all, and success.
  source_->ClearLog();
  EXPECT_EQ(source_->Write(Tags("ODBCProcess", {"RO", "RO"}), kT0 + 60, {F(1), F(2)}), ORSEL2_OK);
  EXPECT_EQ(source_->Messages("Executing query: "), Names{});
  // The newest TIME is still kT0, so the write with no writeable tag added no row at kT0 + 60.
  EXPECT_EQ(source_->ReadCurrent(Tags("W", {"TIME"})), Row{S("2024-03-01 00:00:00")});
}

// A direct column is writeable as a value, the time column is the row's key, and a lookup tag
// follows its Writeable flag.
TEST_P(DataWriteTest, EachTagSaysWhatAWriteStoresAndSkippedTagsAreNamedInTheLog) {
  const struct {
    const char* node;
    const char* tag;
    uint32_t access;
  } cases[] = {
      {"W", "Num", ORSEL2_WRITE_VALUE},
      {"W", "TIME", ORSEL2_WRITE_KEY_COLUMN},
      {"ODBCProcess", "RW", ORSEL2_WRITE_VALUE},
      {"ODBCProcess", "RO", ORSEL2_WRITE_NONE},
      {"ODBCProcess", "Text", ORSEL2_WRITE_VALUE},  // a NULL flag counts as writeable
  };
  for (const auto& c : cases) {
    // Preset to a value no case expects, so a call that leaves it untouched fails the check.
    uint32_t access = 99;
    EXPECT_EQ(orsel2_tagGetWriteAccess(source_->Tag(c.node, c.tag), &access), ORSEL2_OK);
    EXPECT_EQ(access, c.access) << c.node << "/" << c.tag;
  }
  EXPECT_EQ(orsel2_tagGetWriteAccess(nullptr, nullptr), ORSEL2_INVALID_ARGUMENT);

  // The time column is named once, with the write's time; the value given for it is dropped.
  source_->ClearLog();
  // TIME's 2030 value and RO's 8 are both left out of the INSERT, and each skip leaves one log
  // message starting with "Tag ", in tag order.
  const std::vector<orsel2_tag> tags = {source_->Tag("W", "TIME"), source_->Tag("W", "Num"),
                                        source_->Tag("ODBCProcess", "RO")};
  EXPECT_EQ(source_->Write(tags, kT0, {S("2030-01-01 00:00:00"), F(7), F(8)}), ORSEL2_OK);
  EXPECT_EQ(
      source_->Messages("Executing query: "),
      Names{db_->Requote(fmt::format(
          R"(INSERT INTO {} ("TIME", "Num") VALUES ({{ts '2024-03-01 00:00:00'}}, 7))", W()))});
  EXPECT_EQ(source_->Messages("Tag "),
            (Names{"TIME is the time column of table W: the row gets the time of the write "
                   "there, not the value given for the tag.",
                   "RO is not writeable: its value is not written."}));
  EXPECT_EQ(source_->ReadHistory({source_->Tag("W", "TIME"), source_->Tag("W", "Num")}, kT0, 0, 1),
            (std::vector<Row>{Row{S("2024-03-01 00:00:00"), F(7)}}));
}

// Two vectors at step 60 fill kT0 and kT0 + 60; in the second call the first vector lands at kT0 +
// 600 before the null in slot two returns INVALID_ARGUMENT, which is why the current value is 1 at
// 00:10:00.
TEST_P(DataWriteTest, SeriesWriteStopsAtTheFirstMissingVector) {
  const std::vector<orsel2_tag> tags = Tags("W", {"Num"});
  const VectorPtr first = MakeVector({F(1)});
  const VectorPtr second = MakeVector({F(2)});
  // Plain handles borrowed from first and second, which keep owning and freeing them.
  const orsel2_vector both[] = {first.get(), second.get()};
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(source_->connection(), tags.data(), 1, kT0, 60,
                                                   2, both),
            ORSEL2_OK);
  const orsel2_vector broken[] = {first.get(), nullptr};
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(source_->connection(), tags.data(), 1, kT0 + 600,
                                                   60, 2, broken),
            ORSEL2_INVALID_ARGUMENT);
  // The time points before the missing vector are written.
  const std::vector<orsel2_tag> read = Tags("W", {"TIME", "Num"});
  EXPECT_EQ(source_->ReadHistory(read, kT0, 60, 2),
            (std::vector<Row>{{S("2024-03-01 00:00:00"), F(1)}, {S("2024-03-01 00:01:00"), F(2)}}));
  EXPECT_EQ(source_->ReadCurrent(read), (Row{S("2024-03-01 00:10:00"), F(1)}));
}

}  // namespace
}  // namespace dalvex::testing
