// The demo plant on the MariaDB server of scripts/testdb, in a database of its own, through the
// MariaDB driver. The plant's configuration quotes names with double quotes, which MariaDB reads
// as quotes of names only in ANSI_QUOTES mode: the driver's InitStmt sets it, as the admin guide
// shows.
#include <fmt/format.h>
#include <unistd.h>

#include <string>

#include "demo_plant_fixture.h"
#include "support/temp_folder.h"

namespace orsel_cli::testing {
namespace {

using dalvex::testing::EnvText;

constexpr const char* kAnsiQuotes = "SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')";

class MariaDbPlantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORSEL_CLI_REQUIRE_TESTDB("DALVEX_TEST_MARIADB_DSN");
    database_ = fmt::format("cli_{}", ::getpid());
    Client({"-e", fmt::format("DROP DATABASE IF EXISTS {0}; CREATE DATABASE {0}", database_)});
    Client({fmt::format("--init-command={}", kAnsiQuotes), database_, "-e",
            "source " + plant_.PlantSqlFile()});
    const std::string dsn =
        fmt::format("DSN={};Uid={};Pwd={{{}}};Database={};InitStmt={{{}}};",
                    EnvText("DALVEX_TEST_MARIADB_DSN"), EnvText("DALVEX_TEST_MARIADB_USER"),
                    EnvText("DALVEX_TEST_MARIADB_PASSWORD"), database_, kAnsiQuotes);
    plant_.WriteConfiguration(
        "DemoPlant", DemoPlantFolder::PlantConfiguration({"--dsn", dsn, "--dialect", "mysql"}));
  }

  void TearDown() override {
    if (!database_.empty()) Client({"-e", fmt::format("DROP DATABASE IF EXISTS {}", database_)});
  }

  // The mariadb client on the server's socket, reading no option file of the machine.
  void Client(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {
        "mariadb",
        "--no-defaults",
        "--socket=" + EnvText("DALVEX_TEST_MARIADB_SOCKET"),
        "--user=" + EnvText("DALVEX_TEST_MARIADB_USER"),
        "--password=" + EnvText("DALVEX_TEST_MARIADB_PASSWORD"),
    };
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProcessResult result = RunProcess(command);
    ASSERT_EQ(result.exit_code, 0) << Describe(result);
  }

  DemoPlantFolder plant_;
  std::string database_;
};

TEST_F(MariaDbPlantTest, ReadsTheSameValuesAsFromSqlite) {
  EXPECT_EQ(
      plant_.CliCsv({"current", "DemoPlant", "ODBCProcess/TK101.Level", "UtilityMeter/Water_m3"}),
      "Node,Tag,Value\n"
      "ODBCProcess,TK101.Level,20.2\n"
      "UtilityMeter,Water_m3,8639.98\n");
  EXPECT_EQ(plant_.CliCsv({"history", "DemoPlant", "--from", "2024-03-01 05:59:55", "--step", "10",
                           "--count", "2", "ODBCProcess/TK101.Level", "ODBCProcess/TK101.Flow"}),
            "Time,ODBCProcess/TK101.Level,ODBCProcess/TK101.Flow\n"
            "2024-03-01 05:59:55,79.7,18.3\n"
            "2024-03-01 06:00:05,79.8,0\n");
  EXPECT_EQ(plant_.CliCsv({"batches", "DemoPlant", "Batches", "--from", "2024-03-01 23:00", "--to",
                           "2024-03-01 23:59:59"}),
            "Batch,Start,Stop\n"
            "B2403-19,2024-03-01 21:45:00,2024-03-01 23:40:00\n"
            "B2403-20,2024-03-01 22:40:00,\n");
  EXPECT_EQ(plant_.CliCsv({"discrete", "DemoPlant", "B2403-05", "--origin", "2024-03-01 04:25",
                           "LabSamples/$BatchAge(m)", "LabSamples/Viscosity", "LabSamples/pH"}),
            "LabSamples/$BatchAge(m),LabSamples/Viscosity,LabSamples/pH\n"
            "20,,6.75\n"
            "40,439,6.56\n"
            "59,585,\n"
            "80,,6.26\n"
            "95,854,6.12\n");
}

// MariaDB reads a backslash in a literal as an escape: the text must still arrive as written.
TEST_F(MariaDbPlantTest, WrittenValuesAndBatchesAreReadBack) {
  const ProcessResult write = plant_.Cli(
      {"write-history", "DemoPlant", "--at", "2024-03-02", "ODBCProcess/TK103.Level=55.5",
       "ODBCProcess/TK103.Flow=null", "ODBCProcess/TK101.Level=1"});
  ASSERT_EQ(write.exit_code, 0) << Describe(write);
  EXPECT_EQ(plant_.CliCsv({"current", "DemoPlant", "ODBCProcess/TK103.Level",
                           "ODBCProcess/TK103.Flow", "ODBCProcess/TK101.Level"}),
            "Node,Tag,Value\n"
            "ODBCProcess,TK103.Level,55.5\n"
            "ODBCProcess,TK103.Flow,\n"
            "ODBCProcess,TK101.Level,20.2\n");

  const ProcessResult batch =
      plant_.Cli({"write-batch", "DemoPlant", "B2403-21", "Batches/Unit=R1",
                  "Batches/Product=Resin A'; C:\\dir\\", "Batches/Quantity=1825.5"});
  ASSERT_EQ(batch.exit_code, 0) << Describe(batch);
  EXPECT_EQ(plant_.CliCsv({"batch", "DemoPlant", "B2403-21", "Batches/Unit", "Batches/Product",
                           "Batches/Quantity", "Batches/Recipe"}),
            "Batch,Batches/Unit,Batches/Product,Batches/Quantity,Batches/Recipe\n"
            "B2403-21,R1,Resin A'; C:\\dir\\,1825.5,\n");
}

// check proves the plant on MariaDB, then names a lookup row whose column is not there, with
// the server's reason; the other tags of the read are still shown.
TEST_F(MariaDbPlantTest, CheckNamesABadLookupRow) {
  ProcessResult result = plant_.Cli({"check", "DemoPlant"});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_NE(result.out.find("\ncheck: OK\n"), std::string::npos) << Describe(result);

  Client({database_, "-e",
          "INSERT INTO TagLookup VALUES ('Bad.Tag', 'TK101_History', 'NoColumn', 0, '', '')"});
  result = plant_.Cli({"check", "DemoPlant"});
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  for (const char* part :
       {"  lookup row Bad.Tag: table TK101_History has no column NoColumn; correct its ",
        "  node ODBCProcess, tag Bad.Tag: the current read fails: ",
        "Unknown column 'TK101_History.NoColumn'"}) {
    EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << Describe(result);
  }

  result = plant_.Cli(
      {"--csv", "current", "DemoPlant", "ODBCProcess/TK101.Level", "ODBCProcess/Bad.Tag"});
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  EXPECT_EQ(result.out, "Node,Tag,Value\nODBCProcess,TK101.Level,20.2\nODBCProcess,Bad.Tag,\n");
  EXPECT_NE(result.err.find("  ODBCProcess/Bad.Tag: "), std::string::npos) << Describe(result);
}

}  // namespace
}  // namespace orsel_cli::testing
