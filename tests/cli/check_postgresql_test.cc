// orsel-cli check against the PostgreSQL server of scripts/testdb: the mistakes that only a
// server that folds unquoted names shows, and the time column and lookup rows there too.
#include <fmt/format.h>
#include <unistd.h>

#include <string>

#include "demo_plant_fixture.h"
#include "support/temp_folder.h"

namespace orsel_cli::testing {
namespace {

using dalvex::testing::EnvText;

// A schema of its own with a table of a mixed-case name, one of a lower-case name and a lookup
// table, each with a row.
class PostgresCheckTest : public ::testing::Test {
 protected:
  // Runs before any setup and skips the test, or fails it under CI=true, when the server is not
  // configured. schema_ then stays empty, so TearDown drops nothing. The schema is dropped first
  // so that one left by a killed run is replaced. The SET search_path makes the unqualified CREATE
  // statements land in it. "Boiler2" is quoted and keeps its case, while boiler1 is lower case. Of
  // the lookup rows, only B1.Temp names a real table and column.
  void SetUp() override {
    ORSEL_CLI_REQUIRE_TESTDB("DALVEX_TEST_PG_DSN");
    // Naming the schema after the process id keeps two runs of the test binary on the same server
    // apart.
    schema_ = fmt::format("cli_check_{}", ::getpid());
    Psql(
        fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}; SET search_path TO {0};"
                    "CREATE TABLE \"Boiler2\" (ts timestamp, \"Temp\" real);"
                    "INSERT INTO \"Boiler2\" VALUES ('2024-03-01 06:00', 81.5);"
                    "CREATE TABLE boiler1 (ts timestamp, temp real);"
                    "INSERT INTO boiler1 VALUES ('2024-03-01 06:00', 79.25);"
                    "CREATE TABLE taglookup (tagname text, htable text, hcolumn text);"
                    "INSERT INTO taglookup VALUES ('B1.Temp', 'boiler1', 'temp'),"
                    " ('B1.Pressure', 'boiler1', 'pressure'), ('B3.Temp', 'boiler3', 'temp');",
                    schema_));
  }

  void TearDown() override {
    // Empty only when SetUp stopped before naming the schema; there is then nothing of this test's
    // to drop.
    if (!schema_.empty()) Psql(fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_));
  }

  void Psql(const std::string& statements) {
    // -X ignores the user's psqlrc. ON_ERROR_STOP=1 makes the first failing statement end psql
    // with a nonzero status, so the assertion below sees it.
    const ProcessResult result = RunProcess(
        {"psql", "-q", "-X", "-v", "ON_ERROR_STOP=1", "-h", EnvText("DALVEX_TEST_PG_SOCKET"), "-p",
         EnvText("DALVEX_TEST_PG_PORT"), "-U", EnvText("DALVEX_TEST_PG_USER"), "-c", statements});
    // A fatal assertion in a helper returns only from Psql; the failure is still recorded against
    // the test.
    ASSERT_EQ(result.exit_code, 0) << Describe(result);
  }

  // The data source "Plant" with these settings besides the connection's.
  void Configure(const std::string& settings) {
    // {{{}}} yields the password inside literal braces, so a semicolon in it does not split the
    // connection string. ConnSettings points the connection at this test's schema. Each call
    // overwrites the file, so no case inherits the settings of the one before it.
    plant_.WriteConfiguration(
        "Plant", fmt::format(R"(<?xml version="1.0"?>
<settings>
  <setting key="DSN" value="DSN={};Uid={};Pwd={{{}}};ConnSettings={{SET search_path TO {}}};"/>
  <setting key="SqlDialect" value="postgresql"/>
{}
</settings>
)",
                             EnvText("DALVEX_TEST_PG_DSN"), EnvText("DALVEX_TEST_PG_USER"),
                             EnvText("DALVEX_TEST_PG_PASSWORD"), schema_, settings));
  }

  DemoPlantFolder plant_;
  std::string schema_;
};

TEST_F(PostgresCheckTest, EachMistakeIsALineThatNamesTheFix) {
  // &quot; is the XML entity for a double quote. Setting both punctuation keys to it sends names
  // quoted, so PostgreSQL keeps their case.
  constexpr const char* kQuoted = R"(<setting key="LeftPunctuation" value="&quot;"/>
  <setting key="RightPunctuation" value="&quot;"/>)";
  // One case: a label for failure messages, the extra settings, the expected exit status and
  // substrings the output must contain.
  const struct {
    const char* what;
    std::string settings;
    int status;
    std::vector<std::string> says;  // parts of the output
  } cases[] = {
      {"a mixed-case table name sent unquoted",
       R"(<setting key="Tables" value="Boiler2|boiler1"/>
  <setting key="TimeField" value="ts"/>)",
       1,
       {"Boiler2     2  read fails\nboiler1     2  ok\n",
        "node Boiler2: the current read fails: ERROR: relation \"boiler2\" does not exist; "
        "LeftPunctuation and RightPunctuation are empty, so names go unquoted and PostgreSQL "
        "reads Boiler2 as boiler2: set both to \"\n"}},
      {"the same names quoted",
       std::string(kQuoted) + R"(
  <setting key="Tables" value="Boiler2|boiler1"/>
  <setting key="TimeField" value="ts"/>)",
       0,
       {"\ncheck: OK\n"}},
      {"a wrong time column",
       std::string(kQuoted) + R"(
  <setting key="Tables" value="boiler1"/>
  <setting key="TimeField" value="tstamp"/>)",
       1,
       {"  table boiler1 has no column tstamp (setting TimeField)\n",
        "  node boiler1: the current read fails: ERROR: column boiler1.tstamp does not exist"}},
      {"lookup rows that name a column or a table that is not there",
       std::string(kQuoted) + R"(
  <setting key="LookupTable" value="taglookup"/>
  <setting key="TagNameField" value="tagname"/>
  <setting key="HDBTableField" value="htable"/>
  <setting key="HDBTagField" value="hcolumn"/>
  <setting key="WriteableField" value=""/>
  <setting key="TimeField" value="ts"/>)",
       1,
       {"  lookup row B1.Pressure: table boiler1 has no column pressure; correct its hcolumn in "
        "the lookup table taglookup\n",
        "  lookup row B3.Temp: there is no table boiler3; correct its htable in the lookup table "
        "taglookup\n",
        "  node ODBCProcess, tag B1.Pressure: the current read fails: ERROR: column "
        "boiler1.pressure does not exist\n",
        "  node ODBCProcess, tag B3.Temp: the current read fails: ERROR: relation "
        "\"boiler3\" does not exist\n"}},
  };
  // All cases share the one schema and the data source "Plant"; only the settings file changes
  // between runs of check.
  for (const auto& c : cases) {
    Configure(c.settings);
    const ProcessResult result = plant_.Cli({"check", "Plant"});
    EXPECT_EQ(result.exit_code, c.status) << c.what << "\n" << Describe(result);
    // Only substrings are checked, so other lines of the report may change without breaking the
    // test.
    for (const std::string& part : c.says)
      EXPECT_NE(result.out.find(part), std::string::npos) << c.what << ": " << part << "\n"
                                                          << result.out;
  }
}

}  // namespace
}  // namespace orsel_cli::testing
